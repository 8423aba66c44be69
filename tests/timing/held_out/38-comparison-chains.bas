for i = 1 to 8000 { if i > 3 > 0 { k = k + 1 ; } ; if i = k = 0 { j = j + 1 ; } ; } ;
