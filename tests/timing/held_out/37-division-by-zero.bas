# stops with division by zero ;
for i = 1 to 12000 { k = k + i / 7 ; } ;
z = 0 ;
print k / z ;
