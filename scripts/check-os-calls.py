#!/usr/bin/env python3
"""Fails when the DSP, video and voice code calls the operating system directly.

Every OS call belongs in platform/ (the stand-ins for the Win32 services, the C run time's
extras, the loader, the editor toolkit and wave-out). This check reads every C++ source under
audio/, video/ and voice/, with comments and literals blanked, and reports:
  - an include of an OS header (POSIX, Linux, Windows, X11, ALSA);
  - a call of an OS function: the environment, the loader, processes and threads by hand,
    files by descriptor, sleeping, the floating-point control word;
  - a write to the standard streams (stderr, stdout, std::cerr...): the voice engine's texts go
    through its log, the effects have nobody to read them.
The C and C++ standard libraries' own file, thread and time facilities are not OS calls here.
A few files may do one kind of thing by design; they are listed in ALLOWED with the reason.

usage: check-os-calls.py [SOURCE_ROOT]   (default: the folder above this script)
       check-os-calls.py --self-test      (plants each kind of violation and checks it is found)
"""
import os
import re
import sys
import tempfile

CHECKED_FOLDERS = ("audio", "video", "voice")
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inl")

OS_HEADERS = re.compile(
    r"^(dlfcn|unistd|fcntl|pthread|signal|csignal|dirent|libgen|spawn|termios|poll|semaphore|sched|pwd|grp|"
    r"syslog|link|elf|execinfo|err|ucontext|windows|winbase|winuser|winreg|shlobj|shellapi|objbase|io|direct|"
    r"process|conio|tchar|mmsystem)\.h$|^(csignal)$|^(sys|linux|asm|X11|alsa|mach|win32)/")

# Called as free functions (not members), with or without a global or std:: qualifier.
OS_FUNCTIONS = re.compile(
    r"^(getenv|secure_getenv|setenv|unsetenv|putenv|clearenv|system|popen|pclose|dlopen|dlsym|dlclose|dladdr|"
    r"dlerror|dlinfo|fork|vfork|execl|execle|execlp|execv|execve|execvp|execvpe|posix_spawn|waitpid|"
    r"pthread_\w+|nanosleep|usleep|realpath|readlink|symlink|unlink|rmdir|mkdir|chdir|getcwd|"
    r"mmap|munmap|mprotect|sysconf|ioctl|getpid|getuid|sigaction|perror|printf|vprintf|puts|putchar|"
    r"_mm_setcsr|_mm_getcsr|fesetenv|feholdexcept|_controlfp|_controlfp_s|"
    r"LoadLibrary\w*|GetProcAddress|FreeLibrary|GetModuleFileName\w*|GetModuleHandle\w*|CreateThread|"
    r"Sleep|OutputDebugString\w*|MessageBox\w*|Reg\w+Key\w*|RegQueryValue\w*|SHGetFolderPath\w*|"
    r"GetEnvironmentVariable\w*|GetFileAttributes\w*|_beginthread\w*)$")
# Names too common to read unqualified (members and locals use them); the OS's own are
# reached as ::name.
OS_FUNCTIONS_GLOBAL_ONLY = re.compile(r"^(open|close|read|write|stat|lstat|fstat|access|sleep|kill|signal|"
                                      r"_exit|select|pipe|dup|dup2)$")
STANDARD_STREAMS = re.compile(r"(?<![\w.>])(?:std::)?\b(stderr|stdout|cerr|cout|clog|wcerr|wcout)\b")

# file (relative, '/') -> {kind: reason}
ALLOWED = {
    "voice/model/EngineLog.cpp": {"stream": "the engine log itself writes its texts to standard error"},
    "voice/model/AudioFileErrors.cpp": {
        "stream": "the sound-file library's default error handler writes to standard error; callers replace it"},
    "voice/engine/data/MakeModelData.cpp": {"stream": "a program run by the build; its usage text and errors"},
    "voice/plugin/art/MakeEditorArt.cpp": {"stream": "a program run by the build; its usage text and errors"},
}


def blank_comments_and_literals(text):
    """The text with comments, string and character literals replaced by blanks (lines kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * max(0, j - i - 2) + (c if j - i >= 2 else ""))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def is_free_call(code, start, global_only):
    """Whether the name at `start` is called as a free function: not after '.', '->' or
    'Class::'. With global_only, only '::name' counts."""
    before = code[:start].rstrip()
    if before.endswith(".") or before.endswith("->"):
        return False
    if before.endswith("::"):
        qualifier = re.search(r"(\w*)::$", before).group(1)
        return qualifier == "" or (qualifier == "std" and not global_only)
    return not global_only


def violations_in(relative, text):
    found = []
    allowed = ALLOWED.get(relative, {})
    code = blank_comments_and_literals(text)
    # Header names were blanked with the literals; read them from the original lines.
    original_lines = text.split("\n")
    for number, line in enumerate(code.split("\n"), 1):
        if re.match(r"\s*#\s*include\b", line):
            m = re.match(r'\s*#\s*include\s*[<"]([^>"]+)[>"]', original_lines[number - 1])
            if m and OS_HEADERS.search(m.group(1)) and "include" not in allowed:
                found.append((number, "includes the OS header <%s>" % m.group(1)))
            continue
        for m in re.finditer(r"\b([A-Za-z_]\w*)\s*\(", line):
            name = m.group(1)
            if OS_FUNCTIONS.match(name):
                global_only = False
            elif OS_FUNCTIONS_GLOBAL_ONLY.match(name):
                global_only = True
            else:
                continue
            if "call" not in allowed and is_free_call(line, m.start(1), global_only):
                found.append((number, "calls %s()" % name))
        for m in STANDARD_STREAMS.finditer(line):
            if "stream" not in allowed:
                found.append((number, "writes to %s" % m.group(1)))
    return found


def check(root):
    problems = []
    for folder in CHECKED_FOLDERS:
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for number, what in violations_in(relative, text):
                    problems.append("%s:%d: %s" % (relative, number, what))
    return problems


def self_test():
    planted = {
        "audio/a.cpp": ("#include <dlfcn.h>\nvoid* f() { return dlopen(\"x\", 0); }\n", 2),
        "video/b.h": ("#include <sys/stat.h>\nint g(const char* p) { struct stat s; return ::stat(p, &s); }\n", 2),
        "voice/c.cpp": ("#include <cstdio>\nvoid h() { std::fprintf(stderr, \"x\"); std::cerr << 1; }\n", 2),
        "voice/d.cpp": ("#include <cstdlib>\nconst char* e() { return std::getenv(\"HOME\"); }\n", 1),
        "voice/e.cpp": ("#include <windows.h>\nvoid s() { Sleep(1); _mm_setcsr(0); pthread_self(); }\n", 4),
        # Not OS calls: comments, literals, members and the standard library's files.
        "voice/f.cpp": ("// getenv(\"HOME\") and dlopen( in a comment\n"
                        "const char* t = \"stderr ::open( getenv(\";\n"
                        "struct V { bool open(void*); };\n"
                        "bool g(V& v, V* w) { std::FILE* f = std::fopen(\"x\", \"r\"); return v.open(f) && w->open(f); }\n"
                        "int V::stat() { return read(1); }\n", 0),
        "voice/model/EngineLog.cpp": ("#include <cstdio>\nvoid l(const char* t) { fputs(t, stderr); }\n", 0),
    }
    failures = []
    with tempfile.TemporaryDirectory() as root:
        for relative, (text, _) in planted.items():
            path = os.path.join(root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        problems = check(root)
        for relative, (_, expected) in planted.items():
            got = [p for p in problems if p.startswith(relative + ":")]
            if len(got) != expected:
                failures.append("%s: expected %d findings, got %d: %s" % (relative, expected, len(got), got))
    for f in failures:
        print("self-test: " + f)
    print("self-test: %s" % ("failed" if failures else "every planted call found, nothing else"))
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print("%d direct OS call(s) outside platform/; move them behind a platform/ function" % len(problems))
        return 1
    print("no direct OS call in %s" % ", ".join(f + "/" for f in CHECKED_FOLDERS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
