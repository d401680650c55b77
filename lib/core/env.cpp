#include "env.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>

extern char** environ;

namespace velkor {

namespace {
int capacity = 0;        // slots of the array the library owns; 0 = not owned
bool env_owned = true;   // setenv strings are freed on replacement
// The strings that setenv made.  Only these are ever freed (and only while
// strings are owned); a caller's putenv string is never touched.  Strings
// made after saveenv stay listed for the life of the process, since saved
// arrays may still point to them.
std::unordered_set<char*>& made() {
    // Never destroyed: the environment outlives static destructors.
    static auto* strings = new std::unordered_set<char*>;
    return *strings;
}

int entries() {
    int n = 0;
    if (environ)
        while (environ[n]) ++n;
    return n;
}
}  // namespace

int env_capacity() { return capacity; }

int env_index(const char* text, std::size_t len) {
    int n = 0;
    if (environ) {
        for (; environ[n]; ++n)
            if (std::strncmp(environ[n], text, len) == 0) return n;
    }
    return -n;
}

char* env_free(char* string) {
    if (env_owned && string) {
        auto& m = made();
        auto it = m.find(string);
        if (it != m.end()) {
            m.erase(it);
            std::free(string);
        }
    }
    return string;
}

int putenv(char* string) {
    if (!string) return -1;
    const char* eq = std::strchr(string, '=');
    if (!eq || eq == string) return -1;
    const std::size_t len = static_cast<std::size_t>(eq - string) + 1;

    int slot = env_index(string, len);
    if (slot >= 0 && environ && environ[slot]) {
        env_free(environ[slot]);
        environ[slot] = string;
        return 0;
    }
    // env_index gives -n (or 0 for an empty environment, which is also the
    // slot count): n entries, n + 2 slots needed.
    const int n = entries();
    if (capacity == 0) {
        const int cap = n + 17;
        auto* arr = static_cast<char**>(std::malloc(sizeof(char*) * static_cast<std::size_t>(cap)));
        if (!arr) return -1;
        for (int i = 0; i < n; ++i) arr[i] = environ[i];
        arr[n] = nullptr;
        environ = arr;
        capacity = cap;
    } else if (n + 1 >= capacity) {
        const int cap = n + 17;
        auto* arr = static_cast<char**>(std::realloc(environ, sizeof(char*) * static_cast<std::size_t>(cap)));
        if (!arr) return -1;
        environ = arr;
        capacity = cap;
    }
    environ[n] = string;
    environ[n + 1] = nullptr;
    return 0;
}

int setenv(const char* name, const char* value) {
    if (!name) return -1;
    if (!value) value = "";
    const std::size_t nl = std::strlen(name), vl = std::strlen(value);
    auto* s = static_cast<char*>(std::malloc(nl + vl + 2));
    if (!s) return -1;
    std::memcpy(s, name, nl);
    s[nl] = '=';
    std::memcpy(s + nl + 1, value, vl + 1);
    made().insert(s);
    int rc = putenv(s);
    if (rc != 0) {
        made().erase(s);
        std::free(s);
    }
    return rc;
}

int unsetenv(const char* name) {
    if (!name || !environ) return 0;
    std::size_t nl = std::strlen(name);
    // Match the whole name: "name=".
    int n = 0;
    for (; environ[n]; ++n)
        if (std::strncmp(environ[n], name, nl) == 0 && environ[n][nl] == '=') break;
    if (!environ[n]) return 0;
    env_free(environ[n]);
    for (int i = n; environ[i]; ++i) environ[i] = environ[i + 1];
    return 0;
}

char** saveenv() {
    const int n = entries();
    const int slots = capacity ? capacity : n + 1;
    auto* copy = static_cast<char**>(std::malloc(sizeof(char*) * static_cast<std::size_t>(slots)));
    if (copy) {
        for (int i = 0; i < n; ++i) copy[i] = environ[i];
        copy[n] = nullptr;
    }
    env_owned = false;
    return copy;
}

void restenv(char** saved) {
    if (!saved) return;
    if (capacity) std::free(environ);
    environ = saved;
    capacity = entries() + 1;
}

}  // namespace velkor
