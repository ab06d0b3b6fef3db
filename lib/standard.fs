| standard.fs: Forth 2012 source read and run by Calderwick.
|
|   cat lib/standard.fs prog.fs | calderwick     standard Forth from the start
|   " lib/standard.fs" include                  (with lib/tools.fs) from inside a session
|
| This file is being written; its sections follow in the order they load.
 forth

| ---- Room beyond the arena ----------------------------------------------------

| ---- The standard outer interpreter -------------------------------------------
