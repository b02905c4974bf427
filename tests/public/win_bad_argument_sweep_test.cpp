// Every public call of the engine's header with hostile arguments fitting its signature (null
// pointers, negative and extreme sizes and counts, forged, stale and wrong-kind handles, empty and
// limit-length texts, valid buffers with sizes and counts up to INT_MAX), before the engine starts,
// while it runs on each screen model (memory images, DirectDraw surfaces, Direct3D) and after it
// ends. Every case starts from the same draw state. No call may crash, hang or leave blocks behind
// in the memory report. One test per phase and group of headers, so a crash names its group (and,
// on stderr, its call and case).
// tests/public/list_public_calls.py prints the header's calls to keep the tables complete.
#include <gtest/gtest.h>

#include <limits.h>

#include <algorithm>

#include <string>
#include <tuple>
#include <vector>

#include "call_sweep.h"
#include "core/engine.h"
#include "support/engine_test_frame.h"
#include "support/test_sandbox.h"

namespace {

// OpenMemoryStream for the table: the records it makes are the caller's, closed again here.
MemoryStreamRecord *OpenAndCloseMemoryStream(const void *data, int size)
{
    MemoryStreamRecord *stream = OpenMemoryStream(data, size);
    if (stream) CloseMemoryStream(stream);
    return stream;
}

const sweep::Entry Core[] = {
    // core/core_api.h
    // InitializeEngine: the phases start the engine themselves
    // ShutdownEngine: not while running: see Idle
    // ClearEngineState: clears the allocator's counts too; every phase ends with it
    SWEEP_CALL(QueryEngineVersion),
    SWEEP_CALL(QuerySystemInfoTexts),
    SWEEP_CALL(IsMmxAvailable),
    SWEEP_CALL(WriteLog),
    SWEEP_CALL(PrintToLog),
    SWEEP_CALL(PrintToLogDuplicate),
    SWEEP_CALL(IndentLog),
    SWEEP_CALL(OutdentLog),
    SWEEP_CALL(EnableLogTimeStamp),
    SWEEP_CALL(EnableLogFile),
    SWEEP_CALL(NameLogByStartTime),
    // TrackedAlloc: see Memory
    // TrackedCalloc: see Memory
    // TrackedRealloc: see Memory
    // TrackedFree: see Memory
    SWEEP_CALL(SetTrackedTraceSize),
    SWEEP_CALL(SetTrackedTraceAll),
    SWEEP_CALL(QueryTrackedTotalSize),
    SWEEP_CALL(QueryTrackedBlockCount),
    SWEEP_CALL(DumpTrackedBlocks),
    SWEEP_CALL(CheckTrackedBlocks),
    SWEEP_CALL(SetTrackedTotalsPrint),
    SWEEP_CALL(SetTrackedAutoCheck),
    SWEEP_CALL(ShowScreenLog),
    SWEEP_CALL(IsScreenLogShown),
    SWEEP_CALL(PrintToScreenLog),
    SWEEP_CALL(ClearScreenLog),
    SWEEP_CALL(ReadMilliClock),
    SWEEP_CALL(ReadMicroClock),
    SWEEP_CALL(ReadLocalDateTime),
    // WaitMilliseconds: waits as long as asked: see Waits
    // WaitAnyKey: waits for a key while running: see Idle
    SWEEP_CALL(UpdateCursorVisibility),
    SWEEP_CALL(QueryMousePosition),
    SWEEP_CALL(MoveMousePosition),
    SWEEP_CALL(TakeWheelDelta),
    SWEEP_CALL(SetRandomSeed),
    SWEEP_CALL(GetRandomUpTo),
    SWEEP_CALL(FindResourceData),
    // core/window_api.h
    SWEEP_CALL(ProcessMessage),
    SWEEP_CALL(AddPumpedWindow),
    SWEEP_CALL(RemovePumpedWindow),
    SWEEP_CALL(SetDialogWindow),
    SWEEP_CALL(LoadInactiveImageFile),
    SWEEP_CALL(LoadInactiveImageMemory),
    // ChangeWindowMode: a switch to full screen while running: see WindowModes
    SWEEP_CALL(IsWindowedMode),
    SWEEP_CALL(ChooseWindowStyle),
    SWEEP_CALL(SetWindowResizable),
    SWEEP_CALL(IsWindowResizable),
    SWEEP_CALL(SetWindowScale),
    SWEEP_CALL(QueryWindowScale),
    SWEEP_CALL(EmbedInCallerWindow),
    SWEEP_CALL(QueryWindowClientRect),
    SWEEP_CALL(SetWindowCaption),
    SWEEP_CALL(SetWindowCaptionDuplicate),
    SWEEP_CALL(AllowDoubleStart),
    SWEEP_CALL(DisableGraphics),
    SWEEP_CALL(IsGraphicsDisabled),
    SWEEP_CALL(DisableSound),
    SWEEP_CALL(DisableInput),
    SWEEP_CALL(ChooseStartPosition),
    SWEEP_CALL(DestroyWindowOnClose),
    SWEEP_CALL(PostQuitOnDestroy),
    SWEEP_CALL(EnableBackgroundRun),
    SWEEP_CALL(IsBackgroundRunEnabled),
    SWEEP_CALL(IsWindowActive),
    SWEEP_CALL(IsAppActive),
    SWEEP_CALL(QueryMainWindow),
    SWEEP_CALL(IsClosePosted),
    SWEEP_CALL(TakeCloseRequest),
    SWEEP_CALL(ShowMainWindow),
    SWEEP_CALL(QueryDesktopMode),
    SWEEP_CALL(CountDroppedFiles),
    SWEEP_CALL(TakeDroppedFileName),
    SWEEP_CALL(ClearDroppedFileList),
    SWEEP_CALL(AcceptDroppedFiles),
    SWEEP_CALL(QueryMainInstance),
    SWEEP_CALL(QueryCursorVisibility),
    SWEEP_CALL(SetInertWindowOption),
    SWEEP_CALL(ChooseWindowIcon),
    SWEEP_CALL(BuildRegionFromImage),
    SWEEP_CALL(ApplyWindowRegionFile),
    SWEEP_CALL(HasWindowRegion),
    SWEEP_CALL(EnableSystemKeyBlock),
    SWEEP_CALL(CreateMenuBar),
    SWEEP_CALL(ReadMenuBarTemplate),
    SWEEP_CALL(ShowMenuBar),
    SWEEP_CALL(IsMenuBarShown),
    SWEEP_CALL(IsMenuInUse),
    SWEEP_CALL(AutoHideMenuBar),
    // The calls below fill the bar with hundreds of entries, some thousands of characters long:
    // redrawn on every call while shown, it would take tens of milliseconds a call.
    {"HiddenMenuBar", [](sweep::Mode, int) {
         CreateMenuBar(1);
         ShowMenuBar(0);
         return 1;
     }},
    SWEEP_CALL(InsertMenuEntry),
    SWEEP_CALL(AddMenuEntryUnderName),
    SWEEP_CALL(AddMenuSeparatorUnderName),
    SWEEP_CALL(AddMenuEntryAtName),
    SWEEP_CALL(AddMenuSeparatorAtName),
    SWEEP_CALL(AddMenuEntryUnderId),
    SWEEP_CALL(AddMenuSeparatorUnderId),
    SWEEP_CALL(AddMenuEntryAtId),
    SWEEP_CALL(AddMenuSeparatorAtId),
    SWEEP_CALL(RemoveMenuEntry),
    SWEEP_CALL(RemoveMenuEntryByName),
    SWEEP_CALL(RemoveMenuEntryById),
    SWEEP_CALL(EnableMenuEntry),
    SWEEP_CALL(EnableMenuEntryByName),
    SWEEP_CALL(EnableMenuEntryById),
    SWEEP_CALL(CheckMenuEntry),
    SWEEP_CALL(CheckMenuEntryByName),
    SWEEP_CALL(CheckMenuEntryById),
    SWEEP_CALL(TakeSelectedMenuEntry),
    SWEEP_CALL(TakeSelectedMenuEntryByName),
    SWEEP_CALL(TakeSelectedMenuEntryById),
    SWEEP_CALL(ClearSelectedMenuEntries),
    SWEEP_CALL(QueryMenuEntryId),
    SWEEP_CALL(QueryMenuEntryName),
    SWEEP_CALL(ClearMenuBar),
    SWEEP_CALL(EnableShortcutKeys),
    SWEEP_CALL(AddShortcutKey),
    SWEEP_CALL(AddShortcutKeyByName),
    SWEEP_CALL(AddShortcutKeyById),
    SWEEP_CALL(ClearShortcutKeys),
    SWEEP_CALL(CreateButtonBar),
    SWEEP_CALL(AppendButtonBarButton),
    SWEEP_CALL(AppendButtonBarGap),
    SWEEP_CALL(QueryButtonBarButton),
    SWEEP_CALL(ChangeButtonBarButton),
    SWEEP_CALL(ClearButtonBar),
    // file/file_api.h
    SWEEP_CALL(FileAccessOpen),
    SWEEP_CALL(FileAccessSize),
    SWEEP_CALL(FileAccessClose),
    SWEEP_CALL(FileAccessTell),
    SWEEP_CALL(FileAccessSeek),
    SWEEP_CALL(FileAccessRead),
    SWEEP_CALL(FileAccessAtEnd),
    SWEEP_CALL(FileAccessReadLine),
    SWEEP_CALL(FileAccessReadChar),
    SWEEP_CALL(InstallFileAccessTable),
    SWEEP_CALL(IsDefaultFileAccessTable),
    SWEEP_CALL(SetArchiveUse),
    SWEEP_CALL(SetArchiveSuffix),
    SWEEP_CALL(SetArchiveScrambleKey),
    {"OpenMemoryStream", &sweep::RunCase<&OpenAndCloseMemoryStream>},
    SWEEP_CALL(CloseMemoryStream),
};

const sweep::Entry Image[] = {
    // image/image_api.h
    SWEEP_CALL(FillColorFormatFromPixelFormat),
    SWEEP_CALL(MakeColorFormat),
    SWEEP_CALL(RecalcColorFormatNoneMask),
    SWEEP_CALL(SetPalette8ColorFormat),
    SWEEP_CALL(SetXrgb8888ColorFormat),
    SWEEP_CALL(SetArgb8888ColorFormat),
    SWEEP_CALL(SetRgb888ColorFormat),
    SWEEP_CALL(SetGray8ColorFormat),
    SWEEP_CALL(MakeDDPixelFormat),
    SWEEP_CALL(IsSameColorFormat),
    SWEEP_CALL(PackColorForFormat),
    SWEEP_CALL(UnpackColorForFormat),
    SWEEP_CALL(ConvertPixelValue),
    SWEEP_CALL(PackColor),
    SWEEP_CALL(UnpackColor),
    SWEEP_CALL(TransferPixels),
    SWEEP_CALL(AddImageLoader),
    SWEEP_CALL(RemoveImageLoader),
    SWEEP_CALL(TryImageLoaders),
    SWEEP_CALL(ReadGraphImage),
    SWEEP_CALL(ReadGraphImageEx),
    SWEEP_CALL(ReadGraphImageEx2),
    SWEEP_CALL(ReadGraphImageFile),
    SWEEP_CALL(ReadGraphImageMem),
    SWEEP_CALL(ReadGraphImageWithAlpha),
    // CreateArgbGraphImage: hands the caller its pixels: see Images
    // CreateXrgbGraphImage: see Images
    // CreateRgbGraphImage: see Images
    SWEEP_CALL(FreeGraphImage),
    SWEEP_CALL(FreeGraphImageAlt),
    SWEEP_CALL(FillGraphImage),
    SWEEP_CALL(SetGraphImagePixel),
    SWEEP_CALL(GetGraphImagePixel),
    SWEEP_CALL(ReadGraphImagePixel),
    SWEEP_CALL(BltGraphImage),
    SWEEP_CALL(BltWholeGraphImage),
    SWEEP_CALL(ReverseGraphImageX),
    // WrapRgbRowsAsDib: hands the caller its bits: see Images
    SWEEP_CALL(DibToGraphImage),
    SWEEP_CALL(GraphImageToDib),
    SWEEP_CALL(CreateDibSectionFromBitmapInfo),
    SWEEP_CALL(CreateDIBGraph),
    SWEEP_CALL(ReadImageFileAsDIB),
    SWEEP_CALL(ReadImageFileAsDIBWithAlpha),
    SWEEP_CALL(ReadImageAsDIBEx),
    SWEEP_CALL(MakeGraphForImage),
    SWEEP_CALL(MakeGraphFromImage),
    SWEEP_CALL(MakeGraphFromImageNoAlpha),
    SWEEP_CALL(MakeGraphFromImageDefault),
    SWEEP_CALL(RemakeGraphFromImage),
    SWEEP_CALL(RemakeGraphFromImageNoAlpha),
    SWEEP_CALL(RemakeGraphFromImageDefault),
    SWEEP_CALL(CreateDivGraphFromGraphImage),
    SWEEP_CALL(CreateDivGraphFromImageNoAlpha),
    SWEEP_CALL(CreateDivGraphFromImageDefault),
    SWEEP_CALL(RemakeDivGraphFromImage),
    SWEEP_CALL(RemakeDivGraphFromImageNoAlpha),
    SWEEP_CALL(CreateKZDivGraph),
    SWEEP_CALL(MakeGraphFromMemFile),
    SWEEP_CALL(CreateDivGraphFromMemFile),
    SWEEP_CALL(RemakeGraphFromMemFile),
    SWEEP_CALL(RemakeDivGraphFromMemFile),
    SWEEP_CALL(MakeGraphFromBitmapInfo),
    SWEEP_CALL(RemakeGraphFromBitmapInfo),
    SWEEP_CALL(CreateDivGraphFromBitmapInfo),
    SWEEP_CALL(RemakeDivGraphFromBitmapInfo),
    SWEEP_CALL(MakeGraphFromRGBData),
    SWEEP_CALL(MakeGraphFromRGBData2),
    SWEEP_CALL(CreateDivGraphFromRGBData),
    SWEEP_CALL(SetGraphName),
    SWEEP_CALL(CutOutGraph),
    SWEEP_CALL(PutGraphImage),
    SWEEP_CALL(OpenMovieGraphFile),
    // graphics/maths_api.h
    SWEEP_CALL(MakeIdentityMatrix),
    SWEEP_CALL(MultiplyMatrix),
    SWEEP_CALL(BuildScaleMatrix),
    SWEEP_CALL(BuildTranslationMatrix),
    SWEEP_CALL(BuildRotationXMatrix),
    SWEEP_CALL(BuildRotationYMatrix),
    SWEEP_CALL(BuildRotationZMatrix),
    SWEEP_CALL(BuildPerspectiveMatrix),
    SWEEP_CALL(BuildViewportMatrix),
    SWEEP_CALL(BuildLookAtMatrix),
    SWEEP_CALL(BuildLookAtMatrixFromAngles),
    SWEEP_CALL(NormalizeVector),
    SWEEP_CALL(ScaleVector),
    SWEEP_CALL(MultiplyVector),
    SWEEP_CALL(AddVector),
    SWEEP_CALL(SubtractVector),
    SWEEP_CALL(SubtractVectorR),
    SWEEP_CALL(CrossVector),
    SWEEP_CALL(CrossVectorR),
    SWEEP_CALL(DotVector),
    SWEEP_CALL(RotateVectorX),
    SWEEP_CALL(RotateVectorY),
    SWEEP_CALL(RotateVectorZ),
    SWEEP_CALL(TransformPoint),
    SWEEP_CALL(TransformVector),
    SWEEP_CALL(ClipRectToRect),
};

const sweep::Entry Graphics[] = {
    // graphics/graphics_api.h
    SWEEP_CALL(ReleaseGraph),
    SWEEP_CALL(ReleaseGraphNoLog),
    SWEEP_CALL(ReleaseAllGraphs),
    SWEEP_CALL(CountGraphs),
    SWEEP_CALL(SetGraphLostNotify),
    SWEEP_CALL(FindGraphRecord),
    SWEEP_CALL(GraphHandleOfRecord),
    SWEEP_CALL(HandleSlotIndex),
    SWEEP_CALL(HasGraphReloadCallback),
    SWEEP_CALL(SetDrawFilterMode),
    SWEEP_CALL(QueryDrawFilterMode),
    SWEEP_CALL(SetBlendMode),
    SWEEP_CALL(QueryBlendMode),
    SWEEP_CALL(SetBlendMaskGraph),
    SWEEP_CALL(SetBrightness),
    SWEEP_CALL(QueryBrightness),
    SWEEP_CALL(SelectDrawScreen),
    SWEEP_CALL(QueryDrawScreen),
    SWEEP_CALL(SetDrawClipRect),
    SWEEP_CALL(QueryDrawClipRect),
    SWEEP_CALL(SetDrawTargetArea),
    SWEEP_CALL(SetKeyColor),
    SWEEP_CALL(QueryKeyColor),
    SWEEP_CALL(EnableZBuffer),
    SWEEP_CALL(EnableZWrite),
    SWEEP_CALL(EnableD3DLines),
    SWEEP_CALL(QueryScreenSize),
    SWEEP_CALL(IsHardware3DInUse),
    SWEEP_CALL(SetUseTextureGraphs),
    SWEEP_CALL(SetKeyColorFromImage),
    SWEEP_CALL(SetAlphaChannelGraphs),
    SWEEP_CALL(SetAlphaChannelGraphs2),
    SWEEP_CALL(QueryAlphaChannelGraphs),
    SWEEP_CALL(QueryAlphaChannelGraphs2),
    SWEEP_CALL(SetAlphaTestGraphs),
    SWEEP_CALL(SetAlphaTestGraphs2),
    SWEEP_CALL(QueryAlphaTestGraphs),
    SWEEP_CALL(QueryAlphaTestGraphs2),
    SWEEP_CALL(SetDrawValidGraphs),
    SWEEP_CALL(SetDrawValidGraphs2),
    SWEEP_CALL(QueryDrawValidGraphs),
    SWEEP_CALL(SetGraphsInSystemMemory),
    SWEEP_CALL(QueryGraphsInSystemMemory),
    SWEEP_CALL(SetGraphsInVideoMemory),
    SWEEP_CALL(QueryGraphsInVideoMemory),
    SWEEP_CALL(Set32BitTextureGraphs),
    SWEEP_CALL(Query32BitTextureGraphs),
    SWEEP_CALL(SetForcedColorBitDepth),
    SWEEP_CALL(SetForcedColorBitDepth2),
    SWEEP_CALL(QueryForcedColorBitDepth),
    SWEEP_CALL(QueryForcedColorBitDepth2),
    SWEEP_CALL(SetUploadOption),
    SWEEP_CALL(QueryUploadOption),
    SWEEP_CALL(SetDibKeepFormat),
    SWEEP_CALL(SetMovieOption),
    SWEEP_CALL(SetWorldMatrix),
    SWEEP_CALL(SetViewMatrix),
    SWEEP_CALL(SetProjectionMatrix),
    SWEEP_CALL(SetViewportMatrix),
    SWEEP_CALL(QueryWorldMatrix),
    SWEEP_CALL(QueryViewMatrix),
    SWEEP_CALL(QueryProjectionMatrix),
    SWEEP_CALL(ProjectToScreen),
    SWEEP_CALL(SetDefaultCamera),
    SWEEP_CALL(QueryGraphSize),
    SWEEP_CALL(CreateEmptyGraph),
    SWEEP_CALL(CreateEmptyGraphEx),
    SWEEP_CALL(CreateDrawableGraph),
    SWEEP_CALL(ReadGraphFile),
    SWEEP_CALL(ReadGraphFileEx),
    SWEEP_CALL(ReadGraphFileTx),
    SWEEP_CALL(ReadGraphFile32),
    SWEEP_CALL(ReadGraphFileMirrored),
    SWEEP_CALL(ReadGraphFileMirroredTx),
    SWEEP_CALL(ReadGraphFileNoTexture),
    SWEEP_CALL(PutGraphFile),
    SWEEP_CALL(ReadDivGraphFileEx),
    SWEEP_CALL(ReadDivGraphFile),
    SWEEP_CALL(ReadDivGraphFileTx),
    SWEEP_CALL(ReadDivGraphFileMirrored),
    SWEEP_CALL(ReadDivGraphFileMirroredTx),
    SWEEP_CALL(RereadGraphFile),
    SWEEP_CALL(RereadGraphFileMirrored),
    SWEEP_CALL(RereadDivGraphFile),
    SWEEP_CALL(RereadDivGraphFileMirrored),
    SWEEP_CALL(MakeGraphFromResFile),
    SWEEP_CALL(CreateDivGraphFromResFile),
    SWEEP_CALL(BltImageToGraph),
    SWEEP_CALL(BltImageRectToGraph),
    SWEEP_CALL(BltBmpToDivGraph),
    SWEEP_CALL(BltDibToGraph),
    SWEEP_CALL(BltDibToDivGraph),
    SWEEP_CALL(SetGraphKeyColor),
    SWEEP_CALL(FillGraphColor),
    SWEEP_CALL(LockGraphPixels),
    SWEEP_CALL(UnlockGraphPixels),
    SWEEP_CALL(SetGraphZBuffer),
    SWEEP_CALL(QueryGraphColorFormat),
    SWEEP_CALL(RestoreGraphSurfaces),
    SWEEP_CALL(RestoreAllGraphs),
    SWEEP_CALL(RestoreAfterSurfaceLoss),
    SWEEP_CALL(ResetDirectDraw),
    SWEEP_CALL(PutGraph),
    SWEEP_CALL(PutGraphF),
    SWEEP_CALL(PutGraphStretch),
    SWEEP_CALL(PutGraphStretchF),
    SWEEP_CALL(PutGraphRotate),
    SWEEP_CALL(PutGraphRotateF),
    SWEEP_CALL(PutGraphRotatePivot),
    SWEEP_CALL(PutGraphRotatePivotF),
    SWEEP_CALL(PutGraphQuad),
    SWEEP_CALL(PutGraphQuadF),
    SWEEP_CALL(PutGraphTurn),
    SWEEP_CALL(PutGraphTurnF),
    SWEEP_CALL(DrawChipMap),
    SWEEP_CALL(DrawChipMapWindow),
    SWEEP_CALL(PutGraphTiledRect),
    SWEEP_CALL(PutGraphRect),
    SWEEP_CALL(PutGraphRectStretch),
    SWEEP_CALL(PutGraphRectRotate),
    SWEEP_CALL(PutGraphBlend),
    SWEEP_CALL(PutGraphPrimitive),
    SWEEP_CALL(PutGraphTriangles),
    SWEEP_CALL(PutGraphPrimitive3D),
    SWEEP_CALL(PutGraphTriangles3D),
    SWEEP_CALL(PutBillboard),
    SWEEP_CALL(PutBillboardScaled),
    SWEEP_CALL(PutBillboardRotate),
    SWEEP_CALL(PutBillboardRotatePivot),
    SWEEP_CALL(EraseDrawScreen),
    SWEEP_CALL(EraseDrawScreenAlt),
    SWEEP_CALL(PutLine),
    SWEEP_CALL(PutBox),
    SWEEP_CALL(PutBoxFilled),
    SWEEP_CALL(PutBoxFrame),
    SWEEP_CALL(PutCircle),
    SWEEP_CALL(PutCircleFilled),
    SWEEP_CALL(PutOval),
    SWEEP_CALL(PutTriangle),
    SWEEP_CALL(PutPoint),
    SWEEP_CALL(PutPointList),
    SWEEP_CALL(PutLineList),
    SWEEP_CALL(PutText),
    SWEEP_CALL(PutTextVertical),
    SWEEP_CALL(PutTextWithFont),
    SWEEP_CALL(PutTextVerticalWithFont),
    SWEEP_CALL(PutFormatText),
    SWEEP_CALL(PutFormatTextVertical),
    SWEEP_CALL(PutFormatTextWithFont),
    SWEEP_CALL(PutFormatTextVerticalWithFont),
    SWEEP_CALL(PutTextScaled),
    SWEEP_CALL(PutTextScaledVertical),
    SWEEP_CALL(PutTextScaledWithFont),
    SWEEP_CALL(PutTextScaledVerticalWithFont),
    SWEEP_CALL(PutFormatTextScaled),
    SWEEP_CALL(PutFormatTextScaledVertical),
    SWEEP_CALL(PutFormatTextScaledWithFont),
    SWEEP_CALL(PutFormatTextScaledVerticalWithFont),
    SWEEP_CALL(PutNumber),
    SWEEP_CALL(PutFloat),
    SWEEP_CALL(PutLabelNumber),
    SWEEP_CALL(PutLabelFloat),
    SWEEP_CALL(PutNumberWithFont),
    SWEEP_CALL(PutFloatWithFont),
    SWEEP_CALL(PutLabelNumberWithFont),
    SWEEP_CALL(PutLabelFloatWithFont),
    SWEEP_CALL(CopyScreenToGraph),
    SWEEP_CALL(GetGraphPixelCopy),
    SWEEP_CALL(QueryTextSize),
    SWEEP_CALL(GetFontHandleSize),
    SWEEP_CALL(MakeGraphFromResource),
    SWEEP_CALL(GetGraphPalette),
    SWEEP_CALL(GetGraphOriginalPalette),
    SWEEP_CALL(SetGraphPalette),
    SWEEP_CALL(ResetGraphPalette),
    SWEEP_CALL(StartMaskScreen),
    SWEEP_CALL(StopMaskScreen),
    SWEEP_CALL(QueryMaskSurface),
    SWEEP_CALL(QueryMaskMemImg),
    SWEEP_CALL(PutMaskBytes),
    SWEEP_CALL(PutMaskScreenBytes),
    SWEEP_CALL(MakeMaskAndPaint),
    SWEEP_CALL(EnableMask),
    SWEEP_CALL(IsMaskEnabled),
    SWEEP_CALL(IsMaskEnabled2),
    SWEEP_CALL(ResetMaskScreen),
    SWEEP_CALL(NewMask),
    SWEEP_CALL(QueryMaskSize),
    SWEEP_CALL(PutMaskData),
    SWEEP_CALL(FreeMask),
    SWEEP_CALL(PutMaskFromBitmap),
    SWEEP_CALL(ReadMaskFile),
    SWEEP_CALL(ReadDivMaskFile),
    SWEEP_CALL(FreeAllMasks),  // after the makers: the masks they made are the caller's to free
    SWEEP_CALL(PaintMaskAt),
    SWEEP_CALL(PaintMaskOnScreen),
    SWEEP_CALL(PutMaskText),
    SWEEP_CALL(PutMaskTextWithFont),
    SWEEP_CALL(PutFormatMaskText),
    SWEEP_CALL(PutFormatMaskTextWithFont),
    SWEEP_CALL(SetMaskKeyColor),
    SWEEP_CALL(SetMaskReverse),
    SWEEP_CALL(ReadMaskFromScreen),
};

// While the engine runs, each value these setters take switches the screen mode, two seconds
// after the last switch: there they get values they must refuse, and as their last case one they
// take. Before the start and after the end they only record, and get every case.
const std::vector<int> RefusedRates = {-1, -2, -65536, INT_MIN};
const std::vector<int> RefusedFlags = {-1, 2, 0x10000, INT_MAX, INT_MIN, (1 << 27) | 0xFFFF};

template <int (*F)(int), const std::vector<int> *Refused, int Taken> int RunModeSetter(sweep::Mode m, int k)
{
    if (!GetDirectDraw()) return sweep::RunCase<F>(m, k);
    if (m == sweep::Scratch) {
        EXPECT_EQ(0, F(Taken)) << sweep::Current().Call << "(" << Taken << ")";
        return 1;
    }
    EXPECT_EQ(-1, F((*Refused)[k])) << sweep::Current().Call << "(" << (*Refused)[k] << ")";
    return (int)Refused->size();
}
#define SWEEP_MODE_SETTER(name, refused, taken) {#name, &RunModeSetter<&name, &refused, taken>}

const sweep::Entry Screen[] = {
    // ddraw/ddraw_api.h
    SWEEP_CALL(SetScreenMode),
    // In a window any rate is recorded.
    SWEEP_MODE_SETTER(SetRefreshRate, RefusedRates, INT_MAX),
    // DirectDraw-surface screens, then memory-image screens again.
    SWEEP_MODE_SETTER(SetUseDirectDrawScreen, RefusedFlags, 1),
    SWEEP_MODE_SETTER(SetUseMemImgScreen, RefusedFlags, 1),
    SWEEP_CALL(SetGdiCompatibleScreen),
    SWEEP_CALL(SetWaitVSync),
    SWEEP_CALL(SetSync3DBeforeDraw2D),
    SWEEP_CALL(SetNotUseD3D),
    SWEEP_CALL(SetMultiThreadCoop),
    SWEEP_CALL(SelectDisplayDevice),
    SWEEP_CALL(SetDisplayDevicePointer),
    SWEEP_CALL(ScreenOptionStub),
    SWEEP_CALL(GetScreenSize),
    SWEEP_CALL(GetScreenBitDepth),
    SWEEP_CALL(GetScreenColorBits),
    SWEEP_CALL(GetScreenPixelFormat),
    SWEEP_CALL(GetOverlayPixelFormat),
    SWEEP_CALL(GetDirectDrawCaps),
    SWEEP_CALL(GetFreeVideoMemory),
    SWEEP_CALL(GetDirectDraw),
    SWEEP_CALL(GetPrimarySurface),
    SWEEP_CALL(GetBackSurface),
    SWEEP_CALL(GetWorkSurface),
    SWEEP_CALL(IsDisplayModeChanged),
    SWEEP_CALL(GetMemImgScreenMode),
    SWEEP_CALL(IsMemImgScreenActive),
    SWEEP_CALL(GetGdiCompatibleScreen),
    SWEEP_CALL(GetNotUseD3D),
    SWEEP_CALL(GetWaitVSync),
    SWEEP_CALL(GetFramePeriod),
    SWEEP_CALL(GetDisplayDeviceCount),
    SWEEP_CALL(GetDisplayDeviceInfo),
    SWEEP_CALL(GetDisplayDeviceName),
    SWEEP_CALL(PresentScreen),
    SWEEP_CALL(PresentByCopy),
    // WaitVerticalBlanks: waits as long as asked: see Waits
    SWEEP_CALL(TransferSurfaceRect),
    SWEEP_CALL(TransferScreenRect),
    SWEEP_CALL(SetScreenPaletteEntry),
    SWEEP_CALL(ApplyScreenPalette),
    SWEEP_CALL(GetScreenPaletteEntry),
    SWEEP_CALL(LoadScreenPaletteBmp),
    SWEEP_CALL(LoadScreenPaletteBmpRange),
    SWEEP_CALL(GetScreenPixel),
    SWEEP_CALL(SaveScreenRectBmp),
    SWEEP_CALL(FloodFillScreen),
    SWEEP_CALL(GetDrawTargetDC),
    SWEEP_CALL(ReleaseDrawTargetDC),
    SWEEP_CALL(IsScreenInVideoMemory),
    SWEEP_CALL(IsDrawTargetWindowPrimary),
    SWEEP_CALL(GetDrawTargetSurface),
    SWEEP_CALL(GetScreenColorFormat),
    // d3d/d3d_api.h
    SWEEP_CALL(GetD3DDevice),
    SWEEP_CALL(SetScreenWidthTextureLimit),
    SWEEP_CALL(SetFixedTextureSize),
    SWEEP_CALL(SetD3DReservedOption),
    SWEEP_CALL(FlushD3DBatch),
    SWEEP_CALL(GetD3DQuadVertexBuffer),
    SWEEP_CALL(CommitD3DQuad),
    SWEEP_CALL(SetD3DTextureGraph),
    SWEEP_CALL(SetQuadTileMapping),
    SWEEP_CALL(QueryTexturePixelFormat),
    SWEEP_CALL(QueryTextureColorFormat),
    SWEEP_CALL(QueryTexturePixelFormatOfFlags),
    SWEEP_CALL(QueryTextureColorFormatOfFlags),
    SWEEP_CALL(QueryTextureFormatEntry),
    SWEEP_CALL(QueryTextureKindColorFormat),
    SWEEP_CALL(SelectTexturePixelFormat),
    SWEEP_CALL(QueryZBufferPixelFormat),
};

const sweep::Entry FontInput[] = {
    // font/font_api.h
    SWEEP_CALL(ListFontNames),
    SWEEP_CALL(InitFontSystem),
    SWEEP_CALL(CreateFontToHandle),
    SWEEP_CALL(SetFontHandleSpacing),
    SWEEP_CALL(SetTextSizeThickness),
    SWEEP_CALL(FreeFontHandle),
    SWEEP_CALL(SetFontLostNotify),
    SWEEP_CALL(SetTextSize),
    SWEEP_CALL(SetTextThickness),
    SWEEP_CALL(SetTextSpacing),
    SWEEP_CALL(SetTextureGlyphCache),
    SWEEP_CALL(SetTextureGlyphCacheAlt),
    SWEEP_CALL(SetGlyphCacheCharCount),
    SWEEP_CALL(SetTextFace),
    SWEEP_CALL(SetTextRenderStyle),
    SWEEP_CALL(DrawStringToImage),
    SWEEP_CALL(GetTextCellWidth),
    SWEEP_CALL(GetFontCellWidth),
    SWEEP_CALL(MeasureText),
    SWEEP_CALL(MeasureTextFormat),
    SWEEP_CALL(MeasureTextWithFont),
    SWEEP_CALL(MeasureTextFormatWithFont),
    SWEEP_CALL(MeasureTextScaled),
    SWEEP_CALL(MeasureTextScaledFormat),
    SWEEP_CALL(MeasureTextScaledWithFont),
    SWEEP_CALL(MeasureTextScaledFormatWithFont),
    SWEEP_CALL(GetFontInfo),
    SWEEP_CALL(GetTextFontHandle),
    SWEEP_CALL(GetTextureGlyphCache),
    SWEEP_CALL(IsFontTextureCached),
    SWEEP_CALL(FindFontRecord),
    SWEEP_CALL(IsValidFontHandle),
    SWEEP_CALL(IsLeadByte),
    SWEEP_CALL(GetGlyphCacheCharCount),
    // input/input_api.h
    SWEEP_CALL(IsKeyDown),
    SWEEP_CALL(ReadAllKeys),
    SWEEP_CALL(FindPressedKey),
    SWEEP_CALL(SetKeyboardExclusive),
    SWEEP_CALL(FlushKeyboardBuffer),
    SWEEP_CALL(KeyCodeToVirtualKey),
    SWEEP_CALL(SetWin32Keyboard),
    SWEEP_CALL(SetUseDirectInput),
    SWEEP_CALL(CountJoypads),
    SWEEP_CALL(ReadJoypadBits),
    SWEEP_CALL(ReadJoypadAnalog),
    SWEEP_CALL(ReadJoypadAnalog2),
    SWEEP_CALL(GetJoypadGuid),
    SWEEP_CALL(StartPadVibration),
    SWEEP_CALL(StopPadVibration),
    SWEEP_CALL(ReadMouseButtons),
    SWEEP_CALL(PushCharQueue),
    SWEEP_CALL(ClearCharQueue),
    SWEEP_CALL(PeekCharQueue),
    // WaitCharQueueByte: waits for typing while running: see Idle and Typing
    SWEEP_CALL(PopCharQueue),
    // WaitPopCharQueue: waits for typing while running: see Idle and Typing
    SWEEP_CALL(IsEditCode),
    SWEEP_CALL(RenderImeComposition),
    SWEEP_CALL(ToggleImeInput),
    SWEEP_CALL(CharCountToByteCount),
    SWEEP_CALL(ByteCountToCharCount),
    SWEEP_CALL(DrawWrappedText),
    SWEEP_CALL(DrawWrappedBox),
    // PromptTextAt: waits for typing while running: see Idle and Typing
    // PromptStringAt: waits for typing while running: see Idle and Typing
    // PromptSingleByteStringAt: waits for typing while running: see Idle and Typing
    // PromptNumberAt: waits for typing while running: see Idle and Typing
    SWEEP_CALL(ImeModeName),
    SWEEP_CALL(SetTextEntryColors),
    SWEEP_CALL(DrawImeModeName),
    SWEEP_CALL(ReleaseAllTextEntries),
    SWEEP_CALL(CreateTextEntry),
    SWEEP_CALL(ReleaseTextEntry),
    SWEEP_CALL(FocusTextEntry),
    SWEEP_CALL(QueryTextEntryState),
    SWEEP_CALL(FeedTextEntry),
    SWEEP_CALL(RenderTextEntry),
    SWEEP_CALL(SetCursorBlinkInterval),
    SWEEP_CALL(SetCursorBlink),
    SWEEP_CALL(StoreTextEntryString),
    SWEEP_CALL(StoreTextEntryNumber),
    SWEEP_CALL(FetchTextEntryString),
    SWEEP_CALL(FetchTextEntryNumber),
};

const sweep::Entry SoundMovie[] = {
    // sound/sound_api.h
    SWEEP_CALL(AddSoundData),
    SWEEP_CALL(DeleteSound),
    SWEEP_CALL(DeleteAllSounds),
    SWEEP_CALL(GetSoundFrequency),
    SWEEP_CALL(GetSoundLength),
    SWEEP_CALL(GetSoundLengthMs),
    SWEEP_CALL(SetSoundCreateType),
    SWEEP_CALL(ReadSoundFileCore),
    SWEEP_CALL(ReadSoundFile),
    SWEEP_CALL(ReadSoundFileCounted),
    SWEEP_CALL(ReadSoundResource),
    SWEEP_CALL(ReadSoundImage),
    SWEEP_CALL(ReadSoundImageSharing),
    SWEEP_CALL(ReadSoundImageCounted),
    SWEEP_CALL(ReadSoundPcm),
    SWEEP_CALL(StartSound),
    SWEEP_CALL(HaltSound),
    SWEEP_CALL(IsSoundPlaying),
    SWEEP_CALL(SetSoundPan),
    SWEEP_CALL(SetSoundVolumeDb),
    SWEEP_CALL(SetSoundVolumeLevel),
    SWEEP_CALL(GetSoundVolumeDb),
    SWEEP_CALL(SetSoundFrequency),
    SWEEP_CALL(SetSoundPosition),
    SWEEP_CALL(GetSoundPosition),
    SWEEP_CALL(SetSoundPositionMs),
    SWEEP_CALL(GetSoundPositionMs),
    SWEEP_CALL(PlayNamedSound),
    SWEEP_CALL(IsNamedSoundPlaying),
    SWEEP_CALL(HaltNamedSound),
    SWEEP_CALL(SetNamedSoundVolume),
    SWEEP_CALL(AddSreamSound),
    SWEEP_CALL(AddStreamSoundFile),
    SWEEP_CALL(AddStreamSoundImage),
    SWEEP_CALL(ReadIntroLoopSoundFiles),
    SWEEP_CALL(ReadIntroLoopSoundImages),
    SWEEP_CALL(ReadStreamSoundFile),
    SWEEP_CALL(PrepareStreamSound),
    SWEEP_CALL(StartStreamSound),
    SWEEP_CALL(HaltStreamSound),
    SWEEP_CALL(IsStreamSoundPlaying),
    SWEEP_CALL(RefillStreamSound),
    SWEEP_CALL(RefillAllStreamSounds),
    SWEEP_CALL(SetStreamSoundPosition),
    SWEEP_CALL(GetStreamSoundPosition),
    SWEEP_CALL(SetStreamSoundPositionMs),
    SWEEP_CALL(GetStreamSoundPositionMs),
    SWEEP_CALL(SetSoundLoopPoint),
    SWEEP_CALL(SetSoundLoopPointMs),
    SWEEP_CALL(SetSoundLoopTimeMs),
    SWEEP_CALL(AddMusicData),
    SWEEP_CALL(DeleteMusic),
    SWEEP_CALL(DeleteAllMusic),
    SWEEP_CALL(LoadMusicMem),
    SWEEP_CALL(ReadMusicImage),
    SWEEP_CALL(ReadMusicResource),
    SWEEP_CALL(StartMusic),
    SWEEP_CALL(HaltMusic),
    SWEEP_CALL(IsMusicPlaying),
    SWEEP_CALL(GetMusicPlayTimeMs),
    SWEEP_CALL(PollMusicPlayState),
    SWEEP_CALL(PlayMusicFile),
    SWEEP_CALL(PlayMusicImage),
    SWEEP_CALL(PlayMusicResource),
    SWEEP_CALL(SetPlayedMusicVolume),
    SWEEP_CALL(HaltPlayedMusic),
    SWEEP_CALL(IsPlayedMusicPlaying),
    SWEEP_CALL(GetPlayedMusicPosition),
    SWEEP_CALL(SetSoundDeviceMode),
    SWEEP_CALL(SetSoundCaptureMode),
    SWEEP_CALL(GetDirectSoundObject),
    // movie/movie_api.h
    SWEEP_CALL(StartGraphMovie),
    SWEEP_CALL(HaltGraphMovie),
    SWEEP_CALL(SeekGraphMovie),
    SWEEP_CALL(SeekGraphMovieFrame),
    SWEEP_CALL(QueryGraphMovieState),
    SWEEP_CALL(SetGraphMovieVolume),
    SWEEP_CALL(GetGraphMovieImage),
    SWEEP_CALL(GetGraphMovieTimeMs),
    SWEEP_CALL(GetGraphMovieFrame),
    SWEEP_CALL(GetGraphMovieFrameTime),
    SWEEP_CALL(PutMovieGraphToScreen),
    SWEEP_CALL(PlayMovieFileBlocking),
};

const sweep::Entry Network[] = {
    // network/network_api.h
    SWEEP_CALL(PumpNetWorkMessages),
    // ResolveHostAddress: names would be looked up on the network: see Links
    // OpenNetWorkLink: numbers would be addresses off this machine: see Links
    SWEEP_CALL(StartNetWorkListener),
    SWEEP_CALL(StopNetWorkListener),
    SWEEP_CALL(ReleaseNetWorkHandle),
    SWEEP_CALL(GetNetWorkAcceptState),
    SWEEP_CALL(GetNetWorkDataLength),
    SWEEP_CALL(GetNetWorkSendDataLength),
    SWEEP_CALL(TakeNewAcceptedNetWork),
    SWEEP_CALL(TakeLostNetWork),
    SWEEP_CALL(QueryNetWorkPeerAddress),
    SWEEP_CALL(QueryOwnAddress),
    SWEEP_CALL(SetNetWorkConnectTimeout),
    SWEEP_CALL(SetNetWorkFramedMode),
    SWEEP_CALL(GetNetWorkRawMode),
    SWEEP_CALL(SetNetWorkBufferedMode),
    SWEEP_CALL(GetNetWorkUnbufferedMode),
    SWEEP_CALL(SetNetWorkAutoClose),
    SWEEP_CALL(GetNetWorkNoAutoClose),
    SWEEP_CALL(NetWorkRecv),
    SWEEP_CALL(NetWorkRecvToPeek),
    SWEEP_CALL(NetWorkSend),
    SWEEP_CALL(StoreProxyConfig),
    SWEEP_CALL(LoadProxyConfig),
    SWEEP_CALL(ReadSystemProxy),
    // DownloadWithProgressWindow: see Links
    // AwaitHttpTransfer: see Links
    // BeginHttpDownload: see Links
    // BeginHttpSizeQuery: see Links
    SWEEP_CALL(FreeHttpTransfer),
    SWEEP_CALL(FreeAllHttpTransfers),
    SWEEP_CALL(GetHttpTransferResult),
    SWEEP_CALL(GetHttpTransferError),
    SWEEP_CALL(GetHttpTransferTotal),
    SWEEP_CALL(GetHttpTransferReceived),
    SWEEP_CALL(ReadHttpHeaderLine),
    SWEEP_CALL(SplitHttpUrl),
    SWEEP_CALL(PercentEncode),
    SWEEP_CALL(JoinPostParameters),
};

// Calls left out of the tables above, with the cases they can take here.
void Memory()
{
    EXPECT_EQ(nullptr, TrackedAlloc(~(size_t)0, NULL, 0));
    EXPECT_EQ(nullptr, TrackedCalloc(~(size_t)0 / 2, "", -1));
    EXPECT_EQ(nullptr, TrackedRealloc(NULL, ~(size_t)0, NULL, 0));
    TrackedFree(NULL);
}

void Waits()
{
    for (int n : {0, -1, INT_MIN}) {
        WaitMilliseconds(n);
        WaitVerticalBlanks(n);
    }
}

// The window mode: every value but 0 asks for a window. While running the engine stays in its
// window: a window test's display has no full-screen mode of the screen's size, and the engine
// ends the program when it can set none.
void WindowModes(bool running)
{
    if (!running) EXPECT_EQ(0, ChangeWindowMode(0));
    for (int mode : {1, 2, -1, INT_MIN, INT_MAX}) {
        EXPECT_EQ(0, ChangeWindowMode(mode)) << mode;
        EXPECT_EQ(1, IsWindowedMode()) << mode;
    }
}

#define NAMED(call) (sweep::Current().Call = #call, call)

// Calls that hand the caller new pixels or bits, with hostile sizes and missing records; what
// they made is freed again.
void Images()
{
    int (*const makers[])(int, int, GraphImage *) = {CreateArgbGraphImage, CreateXrgbGraphImage,
                                                      CreateRgbGraphImage};
    std::vector<unsigned char> rows(0x10000 * 16 * 3);  // 16 rows at the widest case
    BITMAPINFO info;
    void *bits = NULL;
    for (int n : {0, -1, INT_MIN, INT_MAX, 1, 16, 0x10000}) {
        sweep::Current().Case = n;
        for (auto make : makers) {
            NAMED(make(n, n, NULL));
            GraphImage image;
            NAMED(make(n, 16, &image));
            FreeGraphImage(&image);
            NAMED(make(16, n, &image));
            FreeGraphImage(&image);
        }
        NAMED(WrapRgbRowsAsDib(NULL, n, n, 0, rows.data(), &bits));
        NAMED(WrapRgbRowsAsDib(&info, n, n, 0, NULL, &bits));
        NAMED(WrapRgbRowsAsDib(&info, n, n, 0, rows.data(), NULL));
        for (int across : {0, 1}) {
            bits = NULL;
            NAMED(WrapRgbRowsAsDib(&info, across ? n : 16, across ? 16 : n, 0, rows.data(), &bits));
            TrackedFree(bits);
        }
    }
}

// Calls that wait for the user while the engine runs, and the engine's own end.
void Idle()
{
    char buffer[4096] = {0};
    for (int n : {0, -1, INT_MIN, INT_MAX}) {
        sweep::Current().Case = n;
        NAMED(PromptTextAt(n, n, n, NULL, n, n, n));
        NAMED(PromptTextAt(0, 0, n, buffer, 0, 0, 0));
        NAMED(PromptStringAt(n, n, n, NULL, n));
        NAMED(PromptSingleByteStringAt(n, n, n, NULL, n));
        NAMED(PromptNumberAt(n, n, n, n, n));
        NAMED(WaitCharQueueByte(n));
        NAMED(WaitPopCharQueue(NULL, n));
    }
    NAMED(WaitAnyKey());
    NAMED(ShutdownEngine());
}

// The key a timer on the window types on each tick while a call that waits for typing runs.
char TypedKey;
void CALLBACK TypeKey(HWND, UINT, UINT_PTR, DWORD) { PushCharQueue((unsigned char)TypedKey); }

// Runs a call that waits for typing with the key typed from inside its own pump passes (a prompt
// drops what was typed before its entry exists); what it left unread is cleared after it.
template <class Call> int Typed(char key, Call call)
{
    TypedKey = key;
    SetTimer(QueryMainWindow(), 1, USER_TIMER_MINIMUM, TypeKey);
    int result = call();
    KillTimer(QueryMainWindow(), 1);
    ProcessMessage();
    ClearCharQueue();
    return result;
}

// Calls that wait for typing while the engine runs: what they refuse returns at once, the rest
// return once the key they wait for is typed.
void Typing()
{
    char buffer[4096];
    for (int n : {0, -1, INT_MIN, INT_MAX, 1, 0x10000}) {
        sweep::Current().Case = n;
        EXPECT_EQ(-1, NAMED(WaitPopCharQueue(NULL, n)));
        EXPECT_EQ('a', Typed('a', [&] { return NAMED(WaitCharQueueByte(n)); }));
        char got[2] = {0, 0};
        EXPECT_EQ(1, Typed('b', [&] { return NAMED(WaitPopCharQueue(got, n)); }));
        EXPECT_EQ('b', got[0]);
        // Lengths no entry takes end the prompt at once; the others end with Enter.
        int state = Typed('\r', [&] { return NAMED(PromptTextAt(n, n, n, NULL, n, n, n)); });
        EXPECT_TRUE(state == 1 || state == -1) << state;
        EXPECT_EQ(1, Typed('\r', [&] { return NAMED(PromptStringAt(n, n, 16, buffer, 0)); }));
        EXPECT_EQ(1, Typed('\r', [&] { return NAMED(PromptSingleByteStringAt(n, n, 16, buffer, n)); }));
        // Nothing typed reads as -1; Escape gives one past the maximum, wrapping at the int range.
        EXPECT_EQ(-1, Typed('\r', [&] { return NAMED(PromptNumberAt(n, n, INT_MAX, INT_MIN, 0)); }));
        EXPECT_EQ((int)((unsigned)n + 1u), Typed('\x1B', [&] { return NAMED(PromptNumberAt(n, n, n, n, 1)); }));
    }
}

// Network calls with texts that name nothing and addresses on this machine only.
void Links()
{
    EXPECT_EQ(-1, ResolveHostAddress(NULL, NULL));
    char address[16] = {0};
    EXPECT_EQ(-1, ResolveHostAddress(NULL, address));
    const int loopback = 0x0100007F;
    // The table's last connect timeout stays in force otherwise, and a link that never answers
    // waits out a huge one as asked: the engine's own timeout here.
    SetNetWorkConnectTimeout(0);
    for (int port : {0, -1, INT_MIN, INT_MAX, 65536}) {
        int link = OpenNetWorkLink(loopback, port);
        if (link != -1) ReleaseNetWorkHandle(link);
    }
    void *memory = NULL;
    int size = 0;
    EXPECT_EQ(-1, BeginHttpDownload(NULL, NULL, NULL, NULL));
    EXPECT_EQ(-1, BeginHttpDownload("", NULL, &memory, NULL));
    EXPECT_EQ(-1, BeginHttpSizeQuery(NULL));
    EXPECT_EQ(-1, BeginHttpSizeQuery(""));
    EXPECT_EQ(-1, AwaitHttpTransfer(NULL));
    EXPECT_EQ(-1, DownloadWithProgressWindow(NULL, NULL, &memory, &size, NULL));
}

struct Group {
    const char *Name;
    const sweep::Entry *Entries;
    size_t Count;
    void (*Extra)(bool running);
};

#define GROUP(name, extra) {#name, name, sizeof(name) / sizeof(name[0]), extra}
const Group Groups[] = {
    GROUP(Core, [](bool running) {
        WindowModes(running);
        Memory();
        Waits();
        if (!running) Idle();
    }),
    GROUP(Image, [](bool) { Images(); }),
    GROUP(Graphics, nullptr),
    GROUP(Screen, nullptr),
    // The entries the calls made are released, as the end of the engine would.
    GROUP(FontInput,
          [](bool running) {
              if (running) Typing();
              ReleaseAllTextEntries();
          }),
    GROUP(SoundMovie, nullptr),
    GROUP(Network, [](bool) { Links(); }),
};

enum Phase { BeforeStart, RunningMemImg, RunningDirectDraw, RunningDirect3D, AfterEnd };
const char *const PhaseNames[] = {"BeforeStart", "RunningMemImg", "RunningDirectDraw", "RunningDirect3D", "AfterEnd"};
bool IsRunning(Phase phase) { return phase != BeforeStart && phase != AfterEnd; }

// The state every case of a running phase starts from: background running on, the back screen
// whole, no blend, mask or Z buffer, nearest filtering, full brightness. A case that leaves the
// clip empty or the drawing on a released graph would otherwise turn every later draw into one
// that returns at once.
void StartCaseDrawState()
{
    // Background running on first: a case may leave the window hidden (ShowMainWindow(0)) or
    // inactive (under Wine a window placed off the screen by a hostile scale loses its
    // activation), and with background running off every draw-state call below and the pump
    // would then wait, as designed, for an activation that never comes. Which calls ran before
    // in the same process (the entry that switches it on among them) must not matter.
    EnableBackgroundRun(1);
    SelectDrawScreen(-2);
    int width = 0, height = 0;
    GetScreenSize(&width, &height);
    SetDrawClipRect(0, 0, width, height);
    SetDrawTargetArea(NULL);
    SetBlendMode(0, 255);
    SetBlendMaskGraph(-1, 0, 0);
    SetDrawFilterMode(0);
    SetBrightness(255, 255, 255);
    EnableMask(0);
    SetMaskReverse(0);
    EnableZBuffer(0);
    EnableZWrite(0);
}

// Cases kept out of the sweep: faults mended elsewhere (none at present).
const std::vector<sweep::Skip> Skipped = {};

// Calls and cases made over the whole program, printed at its end.
int TotalCalls = 0, TotalEntries = 0;
struct PrintTotals {
    ~PrintTotals()
    {
        if (TotalCalls) printf("bad-argument sweep: %d calls of %d table entries\n", TotalCalls, TotalEntries);
    }
} Totals;

// A chunk: a phase and a part of a group's table; the group's extra calls run with its last part.
// The slowest 40 entries took 15 s on a quiet machine and over 240 s on one loaded sixteen times
// over: the window tests' limit is 480 s. (Parts of 12 end as well: each case starts with
// background running on, whichever entries ran before it in the process.)
const size_t PartEntries = 40;
struct Chunk {
    int Phase, Group, Part;
};
size_t PartsOf(const Group &group) { return (group.Count + PartEntries - 1) / PartEntries; }

class BadArgumentSweep : public ::testing::TestWithParam<Chunk> {
protected:
    TestSandbox Sandbox;
    void SetUp() override
    {
        sweep::Arm();
        EnterEngineTestSandbox(&Sandbox, "kzsweep");
    }
    void TearDown() override
    {
        sweep::ResetHandles();
        EndTestEngine();
        LeaveTestSandbox(&Sandbox);
    }
    static bool Start(Phase phase)
    {
        SetScreenMode(640, 480, 16, 60);
        ChangeWindowMode(1);
        SetUseMemImgScreen(phase != RunningDirectDraw && phase != RunningDirect3D);
        if (InitializeEngine() != 0) return false;
        // DirectDraw surfaces: Direct3D switched off after the start (before it, the engine would
        // take memory-image screens).
        if (phase == RunningDirectDraw) {
            SetNotUseD3D(1);
            SetUseMemImgScreen(0);
        }
        for (int i = 0; i < 5; i++) ProcessMessage();
        SelectDrawScreen(-2);
        return true;
    }
    // Real objects of several kinds, one released, join the hostile numbers as handles of the
    // wrong kind and stale handles.
    static void AddLiveHandles()
    {
        int graph = CreateEmptyGraph(8, 8), gone = CreateEmptyGraph(8, 8);
        ReleaseGraph(gone, 0);
        int font = CreateFontToHandle(NULL, 12, -1, 0, -1, -1, 0, -1, -1);
        int entry = CreateTextEntry(8, 0, 0, 0), oldEntry = CreateTextEntry(8, 0, 0, 0);
        ReleaseTextEntry(oldEntry);
        sweep::AddHandles({graph, gone, font, entry, oldEntry});
    }
};

TEST_P(BadArgumentSweep, CallsFailOrDoNothingHarmful)
{
    const Phase phase = (Phase)GetParam().Phase;
    const Group &group = Groups[GetParam().Group];
    const size_t first = GetParam().Part * PartEntries;
    const size_t count = std::min(PartEntries, group.Count - first);
    const bool last = first + count == group.Count;
    int blocksBefore = QueryTrackedBlockCount();
    if (phase != BeforeStart) {
        ASSERT_TRUE(Start(phase)) << "the engine did not start";
        if (phase == AfterEnd) {
            ShutdownEngine();
            blocksBefore = QueryTrackedBlockCount();
        } else {
            ASSERT_EQ(phase == RunningMemImg, IsMemImgScreenActive() == 1);
            ASSERT_EQ(phase == RunningDirect3D, IsHardware3DInUse() == 1);
            AddLiveHandles();
        }
    }
    int calls = sweep::RunAll(group.Entries + first, count, IsRunning(phase) ? StartCaseDrawState : nullptr, Skipped);
    for (const std::string &crash : sweep::TakeCrashes()) ADD_FAILURE() << "crashed: " << crash;
    // The last case may have left background running off with the window hidden or inactive.
    if (IsRunning(phase)) EnableBackgroundRun(1);
    if (group.Extra && last) group.Extra(IsRunning(phase));
    TotalCalls += calls;
    TotalEntries += (int)count;
    RecordProperty("calls", calls);
    printf("%s %s %d: %d calls of %d entries\n", PhaseNames[phase], group.Name, GetParam().Part, calls, (int)count);
    if (IsRunning(phase)) {
        EXPECT_EQ(0, ProcessMessage() < -1) << "the engine still runs";
        ShutdownEngine();
    }
    // What the calls made is released by the end (or was never made): the memory report holds
    // no more blocks than when the phase began.
    EXPECT_LE(QueryTrackedBlockCount(), blocksBefore) << "blocks left behind";
}

// The chunks that run: every part of every group in every phase.
std::vector<Chunk> Chunks()
{
    std::vector<Chunk> chunks;
    for (int phase = BeforeStart; phase <= AfterEnd; ++phase)
        for (int group = 0; group < (int)(sizeof(Groups) / sizeof(Groups[0])); ++group)
            for (size_t part = 0; part < PartsOf(Groups[group]); ++part) chunks.push_back({phase, group, (int)part});
    return chunks;
}

INSTANTIATE_TEST_SUITE_P(Phases, BadArgumentSweep, ::testing::ValuesIn(Chunks()),
                         [](const ::testing::TestParamInfo<Chunk> &info) {
                             return std::string(PhaseNames[info.param.Phase]) + "_" + Groups[info.param.Group].Name +
                                    "_" + std::to_string(info.param.Part);
                         });

}  // namespace
