# blink RA0 a times, twice a second ;
for i = 1 to a {
  outputA 1, 0 ;
  delay 250 ;
  outputA 1, 1 ;
  delay 250 ;
} ;
print 'blinked ' a ' times' ;
end
