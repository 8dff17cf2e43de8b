* One function from a grid file whose bytes include LF, CR LF and Ctrl-Z,
* which a reader in text mode would change or stop at.
set fun_s_ / X, Y, F, E /;
parameter fun_data_(*,fun_s_,*) /
1.0.E 2
/;
