for i = 1 to 5 { outputA 1, -1 ; delay 5 ; } ;
a = (0 - 24576) * 65536 + 16384 ; poke a, 4660 ; peek a + 1, v ; print v ;