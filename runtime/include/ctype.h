/* Character classes of the "C" locale, for 0..255 and EOF. */
#ifndef CHIP_CTYPE_H
#define CHIP_CTYPE_H

#ifdef __cplusplus
extern "C" {
#endif

int isspace(int c);
int isdigit(int c);
int isxdigit(int c);
int isalpha(int c);
int isalnum(int c);
int isupper(int c);
int islower(int c);
int isprint(int c);
int tolower(int c);
int toupper(int c);

#ifdef __cplusplus
}
#endif

#endif
