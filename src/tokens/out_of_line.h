#pragma once
// Why the hot paths call some of their parts instead of inlining them.

// Keeps a function out of line, so that the hot function that calls it stays a leaf without a
// stack frame. GCC mostly gives a function one prologue for all its paths: a part inlined into
// it that needs a frame, saved registers or room for a buffer makes every call pay for them,
// also the calls that never take that part; called, the part costs them only when taken. Used
// for the rare paths of reading and writing numbers and of appending to the output, and for
// the lines that go to no rewriter, so that handing a line to its rewriter stays a jump.
#define UPRIGHT_OUT_OF_LINE [[gnu::noinline]]
