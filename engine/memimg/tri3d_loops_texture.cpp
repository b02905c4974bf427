// The texture-colour span loops of the 3-D triangles (the draw state's level and tint), one per
// texel layout, blend kind, mask, tint and transparency, built from the copies' operations.
#include "memimg/tri3d_span.h"

using namespace memimg_rule;

namespace {

// Blend kinds 0 to 4 of the table, as the copies' operations.
constexpr int KindOps[5] = {OP_COPY, OP_LEVEL, OP_ADD, OP_SUB, OP_MUL};

template <int S, int K, bool M, bool T, bool Tr> constexpr TriangleSpanFn TL()
{
    typedef typename SrcOf<S>::Type Src;
    typedef typename OpOf<Src::Deep, KindOps[K], M, T>::Type Op;
    return &TriangleSpans<Src, Op, M, Tr, false>;
}

#define TL_TR(S, K, M, T) {TL<S, K, M, T, false>(), TL<S, K, M, T, true>()}
#define TL_T(S, K, M) {TL_TR(S, K, M, false), TL_TR(S, K, M, true)}
#define TL_M(S, K) {TL_T(S, K, false), TL_T(S, K, true)}
#define TL_S(S) {TL_M(S, 0), TL_M(S, 1), TL_M(S, 2), TL_M(S, 3), TL_M(S, 4)}
const TriangleSpanFn Loops[SRC_COUNT][5][2][2][2] = {TL_S(0), TL_S(1), TL_S(2), TL_S(3), TL_S(4), TL_S(5)};

}  // namespace

TriangleSpanFn TextureColorLoop(int layout, int kindOp, bool mask, bool tint, bool trans)
{
    return Loops[layout][kindOp][mask][tint][trans];
}
