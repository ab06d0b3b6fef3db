/*
 * The bootstrap text, carried into the engine byte for byte.
 *
 * bootstrap.fs is the exact source the engine evaluates once at start-up;
 * nothing here transforms it.  C++ sees it as
 *
 *     extern "C" const char calderwick_bootstrap_text[];
 *
 * and calderwick_bootstrap_end names the byte just past the last, so the
 * length is their difference: the length of the arena's bootstrap region,
 * or the file does not assemble.  No terminator is appended: the engine
 * evaluates an (address, length) pair, not a C string.
 *
 * The build puts this folder on the include path so .incbin finds the file.
 * The same source assembles for i386 ELF and for 32-bit Windows (PE/COFF),
 * where C names carry a leading underscore and the ELF-only directives
 * (.type, .size, .hidden, the GNU-stack note) do not exist.
 */

#if defined(_WIN32) || defined(__MINGW32__)
#  define CSYM(name) _##name
#  define RODATA_SECTION .section .rdata,"dr"
#else
#  define CSYM(name) name
#  define RODATA_SECTION .section .rodata
#endif

        RODATA_SECTION

        .globl  CSYM(calderwick_bootstrap_text)
        .globl  CSYM(calderwick_bootstrap_end)
#if !defined(_WIN32) && !defined(__MINGW32__)
        /* Internal to the engine: not part of the shared library's exports. */
        .hidden calderwick_bootstrap_text
        .hidden calderwick_bootstrap_end
        .type   calderwick_bootstrap_text, @object
        .type   calderwick_bootstrap_end, @object
#endif

CSYM(calderwick_bootstrap_text):
        .incbin "bootstrap.fs"
CSYM(calderwick_bootstrap_end):

        /* The arena keeps a region of exactly this length for the text; the
         * build passes the length from the arena's table. */
        .if CSYM(calderwick_bootstrap_end) - CSYM(calderwick_bootstrap_text) - CALDERWICK_BOOTSTRAP_SIZE
        .error "bootstrap.fs is not the length the arena's table (engine/arena.h) gives the bootstrap region"
        .endif

#if !defined(_WIN32) && !defined(__MINGW32__)
        .size   calderwick_bootstrap_text, calderwick_bootstrap_end - calderwick_bootstrap_text
        .size   calderwick_bootstrap_end, 0

        /* No executable stack is needed for this object. */
        .section .note.GNU-stack,"",@progbits
#endif
