# the primes up to a, and i counts them ;
i = 0 ;
for n = 2 to a {
  p = 1 ;
  for d = 2 to n - 1 {
    if n % d = 0 { p = 0 ; } ;
  } ;
  if p { print n ; i = i + 1 ; } ;
} ;
