// State of every kind the shared-state scan must find, and constants it must leave alone. Built
// into an archive of its own that nothing links: the scan reads it to show that it still sees
// what it looks for.
namespace planted {

int Touch(int index);
int Calls();
bool Once();

int g_counter;
namespace {
int s_hidden = 3;
bool Started() {
    return s_hidden > 0;
}
}  // namespace
thread_local int t_perThread;
thread_local int t_initialised = 7;

const int kLimit = 5;
constexpr int kTable[] = {1, 2, 3};
const char* const kNames[] = {"a", "b", "c"};

int Calls() {
    static int calls;
    return ++calls;
}

bool Once() {
    thread_local const bool done = Started();
    return done;
}

int Touch(int index) {
    static constexpr int kStep = 2;
    return ++g_counter + ++s_hidden + ++t_perThread + ++t_initialised + Calls() + kLimit +
           kTable[index] + kNames[index][0] + kStep + (Once() ? 1 : 0);
}

}  // namespace planted
