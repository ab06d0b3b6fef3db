| An empty count-down loop of 100,000,000 passes.
: empty 100000000 repeat until ;
empty 10000 10000 * . cr
