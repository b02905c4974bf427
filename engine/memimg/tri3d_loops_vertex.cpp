// The vertex-colour span loops of the 3-D triangles, one per texel layout, blend kind, mask and
// transparency.
#include "memimg/tri3d_span.h"

using namespace memimg_rule;

namespace {

// The primary template has no body, so a blend kind outside 0 to 4 fails to compile. Kinds 0 and 1
// share one operation, as do 2 and 3, told apart by its bool argument.
template <bool Deep, int K, bool M> struct ShadeOpOf;
template <bool D, bool M> struct ShadeOpOf<D, 0, M> { typedef OpShadeToward<D, false, M> Type; };
template <bool D, bool M> struct ShadeOpOf<D, 1, M> { typedef OpShadeToward<D, true, M> Type; };
template <bool D, bool M> struct ShadeOpOf<D, 2, M> { typedef OpShadeAddSub<D, false, M> Type; };
template <bool D, bool M> struct ShadeOpOf<D, 3, M> { typedef OpShadeAddSub<D, true, M> Type; };
template <bool D, bool M> struct ShadeOpOf<D, 4, M> { typedef OpShadeMul<D, M> Type; };

// The last argument, true, marks vertex colour; the texture-colour loops pass false.
template <int S, int K, bool M, bool Tr> constexpr TriangleSpanFn VL()
{
    typedef typename SrcOf<S>::Type Src;
    return &TriangleSpans<Src, typename ShadeOpOf<Src::Deep, K, M>::Type, M, Tr, true>;
}

#define VL_TR(S, K, M) {VL<S, K, M, false>(), VL<S, K, M, true>()}
#define VL_M(S, K) {VL_TR(S, K, false), VL_TR(S, K, true)}
#define VL_S(S) {VL_M(S, 0), VL_M(S, 1), VL_M(S, 2), VL_M(S, 3), VL_M(S, 4)}
// The index order here must match the macro nesting: layout, kind, mask, transparency.
const TriangleSpanFn Loops[SRC_COUNT][5][2][2] = {VL_S(0), VL_S(1), VL_S(2), VL_S(3), VL_S(4), VL_S(5)};

}  // namespace

// Indexes unchecked: ChooseTriangleLoop rejects kinds above BLEND_KIND_MUL before calling.
TriangleSpanFn VertexColorLoop(int layout, int kindOp, bool mask, bool trans)
{
    return Loops[layout][kindOp][mask][trans];
}
