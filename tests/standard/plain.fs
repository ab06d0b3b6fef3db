| The standard library lays its own plain forms when this word is there as
| it loads, instead of loading the optimizer.
: plain-standard ;
