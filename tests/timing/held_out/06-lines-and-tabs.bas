for i = 1 to 10000 {
	k = k + 1 ;
		j = j + 2 ;
} ;
