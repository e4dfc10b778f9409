// State that threads nobody joins share: it is made on first use and never destroyed, so a
// detached thread that still uses it while the process exits and runs its static destructors
// finds it whole. One object per type.
#pragma once

namespace velmora::concurrency {

template <class T>
T& lives_as_long_as_the_process() {
    static T* const object = new T;
    return *object;
}

}  // namespace velmora::concurrency
