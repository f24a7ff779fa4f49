#pragma once
// The routines another layer registers at start: the client registers every one and checks them
// before its first window, so one missing here is a programming error, never something to tell a user.
#include <functional>
#include <stdexcept>
#include <string>

[[noreturn]] inline void ThrowNotRegistered(const char* name)
{
    throw std::logic_error(std::string(name) + " is not registered");
}

// The registered routine, else one that throws std::logic_error naming what was not registered.
template <typename R, typename... A>
std::function<R(A...)> RequiredRoutine(const std::function<R(A...)>& routine, const char* name)
{
    if (routine)
        return routine;
    return [name](A...) -> R { ThrowNotRegistered(name); };
}

// An interface member that every implementation in the client provides; a stand-in that did not
// and is called anyway is a programming error.
[[noreturn]] inline void ThrowNotImplemented(const char* name)
{
    throw std::logic_error(std::string(name) + " is not implemented");
}
