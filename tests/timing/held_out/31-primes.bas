# count the primes up to 300 by trial division ;
n = 0 ;
for p = 2 to 300 {
  f = 1 ;
  for d = 2 to p / 2 { if p % d = 0 { f = 0 ; } ; } ;
  if f { n = n + 1 ; } ;
} ;
print 'primes: ' n ;
