/*
 * UBASIC_EARLY decides at compile time which one of the two function tables is defined here.
 */
#include "basic/builds.h"
#include "basic/tokenizer.h"
#include "basic/ubasic.h"
#if defined(UBASIC_EARLY)
#include "basic/pt_basic.h"
#endif

#if defined(UBASIC_EARLY)
// Initialisers are positional and must follow UbasicBuild's field order; builds.h's extern
// declaration gives this const external linkage.
const UbasicBuild ubasic_build_early = {
    "early", ubasic_init, ubasic_run, ubasic_finished, ubasic_get_variable,
    ubasic_set_variable, tokenizer_ptr, ubasic_error, ubasic_error_message, protothread_basic_run,
};
#else
// With basic_run null, callers must step programs through run instead.
const UbasicBuild ubasic_build_current = {
    "current", ubasic_init, ubasic_run, ubasic_finished, ubasic_get_variable,
    ubasic_set_variable, tokenizer_ptr, ubasic_error, ubasic_error_message, nullptr,
};
#endif
