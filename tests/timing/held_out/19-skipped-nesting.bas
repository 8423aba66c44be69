for i = 1 to 6000 { if i < 0 { if i < 1 { while 1 { k = 1 ; } ; } else { j = 2 ; } ; } ; } ;
