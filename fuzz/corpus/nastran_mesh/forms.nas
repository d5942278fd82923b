$ c
BEGIN BULK
GRID    1               0.      0.      0.
grid    2               1.      0.      0.
GRID    3               1.      1.      0.
GRID    4               0.      1.      0.
GRID*   5                               0.              0.
*       1.
GRID*   6                               1.              0.              +G6
*G6     1.
GRID,7,,1.,1.,1.
GRID,8,0,,1.,1.
GRID    9       1       1.41421445.     1.5
CHEXA   10      2       1       2       3       4       5       6       +H10
+H10    7       8                                                       
CTETRA* 11              3               5               6               
*       7               9
CQUAD4,40,7,1,2,3,4
CTRIA3  41      8       5       6       9
CONM2   30      9       0       1.0
GRID    12              2.      0.      0.
CPENTA  12      4       2       12      3       6       7       8
ENDDATA
