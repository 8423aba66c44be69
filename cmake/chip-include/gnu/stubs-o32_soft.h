/* Debian's mipsel C library headers come for hard float only; this empty
   stubs list lets the soft-float compile check use them. The stubs header
   only lists functions the library lacks, which the firmware never calls. */
