while j < 12000 { j = j + 1 ; } ;
