\ Words of gforth's own that its double and string test programs use,
\ defined in standard Forth so that those programs run unchanged.
: d<> d= 0= ;  : d> 2swap d< ;  : d>= d< 0= ;  : d<= 2swap d< 0= ;
: du> 2swap du< ;  : du>= du< 0= ;  : du<= 2swap du< 0= ;
: str= compare 0= ;
