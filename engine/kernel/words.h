// The kernel's words: the one list from which the catalogue (kernel.cpp),
// the laying routines' declarations and the words' labels (kernel.h) are
// made, and against which docs/words.md's stack effects are checked.
//
// The order is the chain order: each word's header is laid and linked in
// turn, oldest first, into its vocabulary's chain, so the last row of each
// vocabulary is that chain's head at start.  The code of a WORD follows its
// header in the kernel's code pages: the driver binds its label, <routine>_,
// just past the name, where the header's xt points, and the member function
// lay_<routine> lays the code there.
//
// A VARIABLE is laid as `create` lays a word, a call of (var) and its cell,
// but in the kernel's data page, at the arena offset of its row, since the
// laying words store into its cell on every use; only its header lies here,
// in chain order.  Its routine writes that code and its first value.  `h0`
// and `base` are the two.
//
// Each row: WORD(name, vocabulary, routine, stack effect) or
// VARIABLE(name, vocabulary, routine, arena offset, stack effect).  The
// stack effect is docs/words.md's, word for word.
#pragma once

#define CALDERWICK_KERNEL_WORDS(WORD, VARIABLE)                                                    \
    WORD("bye", forth, bye, "( -- )")                                                              \
    WORD("emit", forth, emit, "( char -- )")                                                       \
    WORD("key", forth, key, "( -- char )")                                                         \
    WORD("LoadLibraryAs", forth, load_library_as, "( addr len -- ), parses a name")                \
    WORD("MapFunctionAs", forth, map_function_as, "( libvar addr len -- ), parses a name")         \
    WORD("invoke", forth, invoke, "( a1 ... an n fnvar -- result )")                               \
    WORD("cinvoke", forth, cinvoke, "( a1 ... an n fnvar -- result )")                             \
    WORD("mfind", forth, mfind,                                                                    \
         "( addr len -- xt ), carry clear; or ( addr len -- addr len ), carry set")                \
    WORD("find", forth, find,                                                                      \
         "( addr len -- xt ), carry clear; or ( addr len -- addr len ), carry set")                \
    WORD(">number", forth, to_number,                                                              \
         "( addr len -- n ), carry clear; or ( addr len -- addr len ), carry set")                 \
    WORD("eval", forth, eval, "( i*x addr len -- j*x )")                                           \
    WORD(",", forth, comma, "( x -- )")                                                            \
    WORD("1,", forth, comma1, "( x -- )")                                                          \
    WORD("2,", forth, comma2, "( x -- )")                                                          \
    WORD("3,", forth, comma3, "( x -- )")                                                          \
    WORD("create", forth, create, "( -- ), parses a name")                                         \
    WORD("(create)", forth, paren_create, "( addr len -- )")                                       \
    WORD("]", forth, rbracket, "( -- )")                                                           \
    WORD("compile", forth, compile, "( addr -- )")                                                 \
    WORD(":", forth, colon, "( -- ), parses a name")                                               \
    WORD("forth", forth, forth, "( -- )")                                                          \
    WORD("macro", forth, macro, "( -- )")                                                          \
    WORD(".", forth, dot, "( n -- )")                                                              \
    WORD("type", forth, type, "( addr len -- )")                                                   \
    WORD("parse", forth, parse, "( char -- addr len ), zero flag set when len is 0")               \
    WORD("reset", forth, reset, "( i*x -- )")                                                      \
    WORD("cmove", forth, cmove, "( src dst n -- )")                                                \
    WORD("last", forth, last, "( -- addr )")                                                       \
    VARIABLE("h0", forth, h0, arena::h0_word_at, "( -- addr )")                                    \
    VARIABLE("base", forth, base, arena::base_word_at, "( -- addr )")                              \
    WORD("does>", macro, does_macro, "( -- )")                                                     \
    WORD("[", macro, lbracket, "( -- )")                                                           \
    WORD(";;", macro, semis, "( -- )")                                                             \
    WORD(";", macro, semicolon, "( -- )")                                                          \
    WORD("literal", macro, literal, "( x -- ), run time ( -- x )")
