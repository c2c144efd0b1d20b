// Transformations of the plane as PDF writes them, [a b c d e f]: a point (x, y) goes to
// (a x + c y + e, b x + d y + f). The renderer and the writer share this one type and its one
// composition, so that a matrix read from a page and one written into a new page agree.
#pragma once

struct matrix { double a, b, c, d, e, f; };

inline constexpr matrix k_identity = {1, 0, 0, 1, 0, 0};

// out = A o B: B is applied first, then A. out may be A or B. A cm operator composes its
// matrix as B with the current CTM as A, and so does a form's /Matrix.
inline void mat_mult(matrix *out, const matrix *A, const matrix *B) {
  matrix r;
  r.a = A->a * B->a + A->c * B->b;
  r.b = A->b * B->a + A->d * B->b;
  r.c = A->a * B->c + A->c * B->d;
  r.d = A->b * B->c + A->d * B->d;
  r.e = A->a * B->e + A->c * B->f + A->e;
  r.f = A->b * B->e + A->d * B->f + A->f;
  *out = r;
}

// The point (x, y) carried through m.
inline void mat_apply(const matrix &m, double x, double y, double *ox, double *oy) {
  *ox = m.a * x + m.c * y + m.e;
  *oy = m.b * x + m.d * y + m.f;
}
