// Calls public functions with hostile arguments chosen from their parameter types alone: null
// pointers, negative and extreme sizes and counts, forged, stale and wrong-kind handles, empty
// and limit-length strings, and valid buffers with sizes and counts up to INT_MAX. A crash is
// named on stderr and the sweep goes on; a call that stalls is named on stderr while it runs, so
// a chunk that CTest ends for its time still names its culprit.
#pragma once
#include <windows.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace sweep {

// Three kinds of case: hostile values with every pointer null (strings excepted); pointers to
// a zeroed scratch block with small or negative numbers, which no call may take as a size to
// read or write past it; and pointers to a zeroed block of 16 MiB with sizes and counts up to
// INT_MAX, where a size right after a pointer is one the block holds: 16 MiB after bytes, as many
// elements as the scratch block holds after a typed array.
enum Mode { Hostile, Scratch, Sized };

struct Values {
    std::vector<int> HostileInts, ScratchInts;
    std::vector<int> SizedInts;
    std::vector<double> HostileReals, ScratchReals, SizedReals;
    std::vector<unsigned long long> Words;
    std::vector<std::string> Texts;  // "" and texts at common buffer limits
    bool NullTextsOnly = false;      // for calls that would look a name up on the network
};
Values &Pool();

// The scratch block handed to pointer parameters; zeroed before every call.
const size_t ScratchBytes = 64 * 1024;
unsigned char *ScratchBlock();
// The block of the sized cases, zero before every case.
const size_t HugeBytes = 16 << 20;
unsigned char *HugeBlock();

// The call and case under way, named by the crash filter and the watchdog.
struct Progress {
    const char *Call = "";
    int Case = 0;
    volatile LONG Calls = 0;
};
Progress &Current();

template <class T, class = void> struct IsComplete : std::false_type {};
template <class T> struct IsComplete<T, decltype(void(sizeof(T)))> : std::true_type {};

template <class T> inline T Pick(const std::vector<T> &list, int k) { return list[(size_t)k % list.size()]; }

// The value of a parameter of type T in case k.
template <class T, class = void> struct Arg;

template <class T> struct Arg<T, std::enable_if_t<std::is_integral<T>::value && sizeof(T) <= 4>> {
    static T Get(Mode m, int k)
    {
        if (m == Sized) return (T)Pick(Pool().SizedInts, k);
        return (T)Pick(m == Hostile ? Pool().HostileInts : Pool().ScratchInts, k);
    }
};
template <class T> struct Arg<T, std::enable_if_t<std::is_integral<T>::value && (sizeof(T) > 4)>> {
    static T Get(Mode m, int k)
    {
        if (m == Sized) return (T)Pick(Pool().SizedInts, k);
        return m == Hostile ? (T)Pick(Pool().Words, k) : (T)Pick(Pool().ScratchInts, k);
    }
};
template <class T> struct Arg<T, std::enable_if_t<std::is_floating_point<T>::value>> {
    static T Get(Mode m, int k)
    {
        if (m == Sized) return (T)Pick(Pool().SizedReals, k);
        return (T)Pick(m == Hostile ? Pool().HostileReals : Pool().ScratchReals, k);
    }
};
template <class T> struct Arg<T, std::enable_if_t<std::is_enum<T>::value>> {
    static T Get(Mode m, int k) { return (T)Arg<int>::Get(m, k); }
};
// Texts: null, empty or long, whatever the mode.
template <> struct Arg<const char *> {
    static const char *Get(Mode, int k)
    {
        const std::vector<std::string> &t = Pool().Texts;
        if (Pool().NullTextsOnly || k % (int)(t.size() + 1) == 0) return nullptr;
        return t[(size_t)(k % (int)(t.size() + 1)) - 1].c_str();
    }
};
// Pointees the scratch block may stand for: plain data (numbers, pointers, trivial records).
// Objects the engine cannot check (COM interfaces, functions, GDI and window handles, which point
// at one-int records) get null only.
template <class U, bool Complete = IsComplete<U>::value> struct PlainData : std::is_void<U> {};
template <class U> struct PlainData<U, true> {
    static const bool value = std::is_scalar<U>::value ||
                              (std::is_class<U>::value && std::is_trivial<U>::value && sizeof(U) != sizeof(int));
};

// Other pointers: null, or a zeroed block where the pointee is plain data.
template <class T> struct Arg<T *, std::enable_if_t<!std::is_same<T, const char>::value>> {
    static T *Get(Mode m, int)
    {
        if (m == Hostile || !PlainData<std::remove_cv_t<T>>::value) return nullptr;
        return (T *)(void *)(m == Sized ? HugeBlock() : ScratchBlock());
    }
};

// The size after a pointer to plain data in a sized case.
template <class Before, class T> struct CountAfter : std::false_type {};
template <class U, bool = PlainData<U>::value> struct ElementSize {
    static const size_t value = 0;
};
template <class U> struct ElementSize<U, true> {
    static const size_t value = std::is_void<U>::value ? 1 : sizeof(std::conditional_t<std::is_void<U>::value, char, U>);
};
template <class U, class T> struct CountAfter<U *, T> {
    static const size_t Size = ElementSize<std::remove_cv_t<U>>::value;
    static const bool value = std::is_integral<T>::value && Size != 0;
    static size_t Elements() { return Size == 1 ? HugeBytes : ScratchBytes / (Size ? Size : 1); }
};

// Parameter I of the list A in case k.
template <size_t I, class... A> struct Param {
    typedef std::tuple_element_t<I, std::tuple<A...>> T;
    static T Get(Mode m, int k)
    {
        T value = Arg<T>::Get(m, k + 3 * (int)I);
        return Capped(m, value, std::integral_constant<bool, (I > 0)>());
    }
    static T Capped(Mode, T value, std::false_type) { return value; }
    static T Capped(Mode m, T value, std::true_type)
    {
        typedef std::tuple_element_t<(I > 0 ? I - 1 : 0), std::tuple<A...>> B;
        return CapCount<B>(m, value, std::integral_constant<bool, CountAfter<B, T>::value>());
    }
    template <class B> static T CapCount(Mode, T value, std::false_type) { return value; }
    template <class B> static T CapCount(Mode m, T value, std::true_type)
    {
        size_t most = CountAfter<B, T>::Elements();
        return m == Sized && value > 0 && (size_t)value > most ? (T)most : value;
    }
};

template <class F> struct Caller;

template <class R, class... A> struct Caller<R (*)(A...)> {
    template <size_t... I> static void Call(R (*f)(A...), Mode m, int k, std::index_sequence<I...>)
    {
        f(Param<I, A...>::Get(m, k)...);
    }
    static void Run(R (*f)(A...), Mode m, int k) { Call(f, m, k, std::index_sequence_for<A...>{}); }
    static const int Arity = sizeof...(A);
};
// printf-style calls get their fixed parameters only; the format is one of the texts.
template <class R, class... A> struct Caller<R (*)(A..., ...)> {
    template <size_t... I> static void Call(R (*f)(A..., ...), Mode m, int k, std::index_sequence<I...>)
    {
        f(Param<I, A...>::Get(m, k)...);
    }
    static void Run(R (*f)(A..., ...), Mode m, int k) { Call(f, m, k, std::index_sequence_for<A...>{}); }
    static const int Arity = sizeof...(A);
};

typedef int (*Runner)(Mode mode, int k);  // runs one case; the number of cases of the call

struct Entry {
    const char *Name;
    Runner Run;
};

int HostileCases();
int ScratchCases();
int SizedCases();
int CasesOf(Mode m);

template <auto F> int RunCase(Mode m, int k)
{
    typedef Caller<decltype(F)> C;
    if (C::Arity == 0) {
        if (k == 0) C::Run(F, m, k);
        return 1;
    }
    C::Run(F, m, k);
    return CasesOf(m);
}

// Runs every case of every entry but the skipped ones; the number of calls made. Before every
// case the start function (when set) puts back the state every case starts from.
struct Skip {
    const char *Call;
    int Case;  // or AllCases
};
const int AllCases = -1;
int RunAll(const Entry *entries, size_t count, void (*caseStart)() = nullptr,
           const std::vector<Skip> &skipped = {});
// Handles that name real, released or foreign objects join the hostile numbers.
void AddHandles(const std::vector<int> &handles);
void ResetHandles();
// The calls (and cases) that crashed since the last time.
std::vector<std::string> TakeCrashes();
// Crash filter and watchdog for the whole program.
void Arm();

}  // namespace sweep

#define SWEEP_CALL(name) {#name, &sweep::RunCase<&name>}
