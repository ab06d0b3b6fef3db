\ ttester.fs as gforth ships it compiles floating-point words in both
\ branches of HAS-FLOATING-STACK, even on a system without floating point.
\ These stand-ins let its shared-stack branch compile; no float test runs.
: 0E 0 ;  : FDROP DROP ;  : F@ @ ;  : FCONF= = ;
