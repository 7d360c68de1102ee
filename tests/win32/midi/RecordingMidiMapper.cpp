// A MIDI mapper of the tests' own: a user-mode MIDI driver (DriverProc and modMessage, as the
// system's winmm calls a driver) that plays nothing and records what it is sent. Under Wine,
// with WINEDLLOVERRIDES=midimap=n and this file as system32\midimap.dll (with-midi-mapper.sh),
// winmm takes it for the MIDI mapper: midiOutOpen(MIDI_MAPPER), as the programs open their
// output, reaches it, where Wine's own mapper finds no device.
//
// The record is the file that TOLVANE_MIDI_RECORD names (each open appends to it), a line for
// each call, written at once, so that a test may read it while the program plays:
//     open FREQUENCY        the performance counter's counts per second
//     COUNTS XXXXXXXX       a short message, sent at COUNTS (QueryPerformanceCounter)
//     long COUNTS BYTES     a long message (system exclusive), its length
//     reset COUNTS
//     close COUNTS
// The counter is the machine's, shared by every process, so a test holds the times against
// its own. With no TOLVANE_MIDI_RECORD the open fails (MMSYSERR_NOTENABLED).

#include <windows.h>

#include <mmddk.h>
#include <mmsystem.h>

#include <cstdio>
#include <string>

// winmm's call of a client's callback, for drivers (MinGW-w64's headers leave it out).
extern "C" BOOL WINAPI DriverCallback(DWORD_PTR callback, DWORD flags, HDRVR device, DWORD message,
    DWORD_PTR user, DWORD_PTR, DWORD_PTR);

namespace {

CRITICAL_SECTION lock;
HANDLE record = INVALID_HANDLE_VALUE;
MIDIOPENDESC opened {};
DWORD callbackFlags = 0;

long long now()
{
    LARGE_INTEGER counts;
    QueryPerformanceCounter(&counts);
    return counts.QuadPart;
}

void write(const std::string &line)
{
    DWORD written = 0;
    WriteFile(record, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// The client's callback, when it asked for one.
void notify(UINT message)
{
    if (callbackFlags & CALLBACK_TYPEMASK)
        DriverCallback(opened.dwCallback, HIWORD(callbackFlags),
            reinterpret_cast<HDRVR>(opened.hMidi), message, opened.dwInstance, 0, 0);
}

DWORD open(const MIDIOPENDESC *description, DWORD flags)
{
    if (record != INVALID_HANDLE_VALUE)
        return MMSYSERR_ALLOCATED;
    wchar_t name[MAX_PATH * 4];
    const DWORD length = GetEnvironmentVariableW(L"TOLVANE_MIDI_RECORD", name, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4)
        return MMSYSERR_NOTENABLED;
    record = CreateFileW(name, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (record == INVALID_HANDLE_VALUE)
        return MMSYSERR_ERROR;
    opened = *description;
    callbackFlags = flags;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    write("open " + std::to_string(frequency.QuadPart) + "\n");
    notify(MOM_OPEN);
    return MMSYSERR_NOERROR;
}

DWORD message(UINT message, DWORD_PTR user, DWORD_PTR parameter1, DWORD_PTR parameter2)
{
    switch (message) {
    case DRVM_INIT:
    case DRVM_EXIT:
    case DRVM_ENABLE:
    case DRVM_DISABLE:
        return MMSYSERR_NOERROR;
    case MODM_GETNUMDEVS:
        return 1;
    case MODM_GETDEVCAPS: {
        if (parameter2 < sizeof(MIDIOUTCAPSW))
            return MMSYSERR_INVALPARAM;
        MIDIOUTCAPSW capabilities {};
        lstrcpynW(capabilities.szPname, L"Test MIDI record", MAXPNAMELEN);
        capabilities.wTechnology = MOD_MAPPER;
        capabilities.wChannelMask = 0xFFFF;
        *reinterpret_cast<MIDIOUTCAPSW *>(parameter1) = capabilities;
        return MMSYSERR_NOERROR;
    }
    case MODM_OPEN:
        *reinterpret_cast<DWORD_PTR *>(user) = 0;
        return open(
            reinterpret_cast<const MIDIOPENDESC *>(parameter1), static_cast<DWORD>(parameter2));
    }
    if (record == INVALID_HANDLE_VALUE)
        return MMSYSERR_INVALHANDLE;
    char line[64];
    switch (message) {
    case MODM_DATA:
        std::snprintf(
            line, sizeof line, "%lld %08lX\n", now(), static_cast<unsigned long>(parameter1));
        write(line);
        return MMSYSERR_NOERROR;
    case MODM_LONGDATA: {
        auto *header = reinterpret_cast<MIDIHDR *>(parameter1);
        std::snprintf(line, sizeof line, "long %lld %lu\n", now(), header->dwBufferLength);
        write(line);
        header->dwFlags |= MHDR_DONE;
        notify(MOM_DONE);
        return MMSYSERR_NOERROR;
    }
    case MODM_PREPARE:
    case MODM_UNPREPARE:
        return MMSYSERR_NOTSUPPORTED; // winmm prepares the header itself
    case MODM_RESET:
        write("reset " + std::to_string(now()) + "\n");
        return MMSYSERR_NOERROR;
    case MODM_CLOSE:
        write("close " + std::to_string(now()) + "\n");
        CloseHandle(record);
        record = INVALID_HANDLE_VALUE;
        notify(MOM_CLOSE);
        return MMSYSERR_NOERROR;
    }
    return MMSYSERR_NOTSUPPORTED;
}

} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        InitializeCriticalSection(&lock);
    return TRUE;
}

__declspec(dllexport) LRESULT WINAPI
    DriverProc(DWORD_PTR driver, HDRVR handle, UINT message, LPARAM parameter1, LPARAM parameter2)
{
    switch (message) {
    case DRV_LOAD:
    case DRV_FREE:
    case DRV_OPEN:
    case DRV_CLOSE:
    case DRV_ENABLE:
    case DRV_DISABLE:
        return 1;
    case DRV_QUERYCONFIGURE:
        return 0;
    case DRV_INSTALL:
    case DRV_REMOVE:
        return DRV_OK;
    }
    return DefDriverProc(driver, handle, message, parameter1, parameter2);
}

__declspec(dllexport) DWORD WINAPI
    modMessage(UINT, UINT message_, DWORD_PTR user, DWORD_PTR parameter1, DWORD_PTR parameter2)
{
    EnterCriticalSection(&lock);
    const DWORD result = message(message_, user, parameter1, parameter2);
    LeaveCriticalSection(&lock);
    return result;
}

} // extern "C"
