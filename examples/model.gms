* Every Tesk function on the example data of this directory: $teskfun.par
* names tesk.gms, which holds functions 1 to 6 and reads grid2.bin, grid3.bin
* and grid4.bin for functions 7 to 9. Run it from this directory, naming the
* library's file (docs/guide.md says where GAMS looks for it):
*
*   gams model.gms --TESKLIB=C:\tesk\bin\teskdclib-nf.dll             (Windows)
*   gams model.gms --TESKLIB=/opt/tesk/lib/libteskdclib-nf.so         (Linux)
*
* Without --TESKLIB the bare name teskdclib-nf is given, which GAMS finds on
* Windows when the DLL is in one of its standard places.
*
* Each value is checked against what the library gives; teskhost makes the
* same calls in the test suite, so the numbers below are the library's.

$if not set TESKLIB $set TESKLIB teskdclib-nf
$funclibin tesk %TESKLIB%

function pcsx     /tesk.PCSX/
         pcsxyg   /tesk.PCSXYG/
         pcsxys   /tesk.PCSXYS/
         pchx     /tesk.PCHX/
         pchxyg   /tesk.PCHXYG/
         pcsyzg   /tesk.PCSYZG/
         pcsxyzg  /tesk.PCSXYZG/
         pcswxyzg /tesk.PCSWXYZG/
         funstat  /tesk.FUNSTAT/;

scalars cost     "1: cost curve (PCSX) at output 2.5"
        grid     "2: x*y + x on a grid (PCSXYG) at (1.5, 0.5)"
        scatter  "3: x^2 - y + x*y from scattered points (PCSXYS) at (1.5, 1.5)"
        mono     "4: monotone curve (PCHX) at 3"
        both     "5: sqrt(x+1)*(y+1), monotone in x and y (PCHXYG) at (1.5, 2.5)"
        either   "6: x + sin(y), monotone in x (PCHXYG) at (2.5, 2)"
        grid2    "7: x^2*y + y from grid2.bin (PCSYZG) at (1.5, 0.75)"
        grid3    "8: x*y + z^2 + x from grid3.bin (PCSXYZG) at (0.5, 1.5, 0.25)"
        grid4    "9: w*x + y*z + w^2 from grid4.bin (PCSWXYZG) at (0.5, 1.5, 0.5, 1)"
        costMax  "largest value of function 1 (FUNSTAT 1)"
        xLo      "smallest x knot of function 1 (FUNSTAT -4)"
        xHi      "largest x knot of function 1 (FUNSTAT 4)"
        yHi      "largest y knot of function 2 (FUNSTAT 3)"
        zLo      "smallest z knot of function 8 (FUNSTAT -2)"
        wHi      "largest w knot of function 9 (FUNSTAT 5)";

cost = pcsx(2.5, 1);
abort$(abs(cost - 3.59383971291866) > 1e-9) 'PCSX differs', cost;
grid = pcsxyg(1.5, 0.5, 2);
abort$(abs(grid - 2.25) > 1e-9) 'PCSXYG differs', grid;
scatter = pcsxys(1.5, 1.5, 3);
abort$(abs(scatter - 3) > 1e-9) 'PCSXYS differs', scatter;
mono = pchx(3, 4);
abort$(abs(mono - 2.2570043103448274) > 1e-9) 'PCHX differs', mono;
both = pchxyg(1.5, 2.5, 5);
abort$(abs(both - 5.536111836393949) > 1e-9) 'PCHXYG differs', both;
either = pchxyg(2.5, 2, 6);
abort$(abs(either - 3.3578523339812736) > 1e-9) 'PCHXYG differs', either;
grid2 = pcsyzg(1.5, 0.75, 7);
abort$(abs(grid2 - 2.4375) > 1e-9) 'PCSYZG differs', grid2;
grid3 = pcsxyzg(0.5, 1.5, 0.25, 8);
abort$(abs(grid3 - 1.3125) > 1e-9) 'PCSXYZG differs', grid3;
grid4 = pcswxyzg(0.5, 1.5, 0.5, 1, 9);
abort$(abs(grid4 - 1.5) > 1e-9) 'PCSWXYZG differs', grid4;
costMax = funstat(1, 1);
abort$(abs(costMax - 5.2) > 1e-9) 'FUNSTAT differs', costMax;
xLo = funstat(-4, 1);
abort$(abs(xLo - 0) > 1e-9) 'FUNSTAT differs', xLo;
xHi = funstat(4, 1);
abort$(abs(xHi - 6) > 1e-9) 'FUNSTAT differs', xHi;
yHi = funstat(3, 2);
abort$(abs(yHi - 2) > 1e-9) 'FUNSTAT differs', yHi;
zLo = funstat(-2, 8);
abort$(abs(zLo - (-1)) > 1e-9) 'FUNSTAT differs', zLo;
wHi = funstat(5, 9);
abort$(abs(wHi - 1) > 1e-9) 'FUNSTAT differs', wHi;

display cost, grid, scatter, mono, both, either, grid2, grid3, grid4,
        costMax, xLo, xHi, yHi, zLo, wHi;

* A solve: the output that earns most when the price falls with the output,
* 3 - 0.5 x, against the cost curve. The solver asks the library for the
* value, the slope and the curvature; the output is kept within the cost
* curve's knots, where the data say what the cost is. The cost curve bends
* less than the revenue, so the profit has one maximum inside the knots,
* which a local solver finds from x = 1: x = 1.862559, profit = 0.9056275
* (Ipopt with the library's Hessian in the test suite).
variable x "output", profit;
equation profitdef;
profitdef.. profit =e= 3*x - 0.5*sqr(x) - pcsx(x, 1);
x.lo = funstat(-4, 1);
x.up = funstat(4, 1);
x.l = 1;
model earn / profitdef /;
solve earn using nlp maximizing profit;
abort$(abs(x.l - 1.862559) > 1e-5) 'optimum differs', x.l;
abort$(abs(profit.l - 0.9056275) > 1e-6) 'profit differs', profit.l;
display x.l, profit.l;
