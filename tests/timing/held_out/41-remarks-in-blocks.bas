# remarks inside running blocks ;
for i = 1 to 5000 {
  # add one ;
  k = k + 1 ;
  if i > 0 { # taken ; j = j + 1 ; } ;
} ;
