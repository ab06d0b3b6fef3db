\ An empty counted loop of 100,000,000 passes.
: empty 100000000 0 do loop ;
empty 10000 10000 * . cr
