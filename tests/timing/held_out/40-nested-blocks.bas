j = 0 ;
while j < 20 {
  j = j + 1 ;
  if j > 0 {
    for i = 1 to 200 {
      if i % 3 = 0 { k = k + i ; } else { if i % 3 = 1 { m = m + 1 ; } ; } ;
    } ;
  } ;
} ;
print k, m ;
