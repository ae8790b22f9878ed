/*
 * Prints a fixed message to stderr and aborts, so control never returns to the call that came
 * second.
 */
#include "engine/core/OnceCallback.h"

#include <cstdio>
#include <cstdlib>

namespace Engine::OnceCallbackDetail {

void CalledTwice() {
    std::fputs(
        "A once-callback was called a second time: a one-shot reply (a completion) must run at "
        "most once; the caller that called it again is wrong.\n",
        stderr);
    std::abort();
}

}  // namespace Engine::OnceCallbackDetail
