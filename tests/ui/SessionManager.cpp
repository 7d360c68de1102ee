// An X session manager for one client, as the desktop test needs it: it listens as a session
// manager does (XSMP over ICE, libSM), starts COMMAND with SESSION_MANAGER naming it, and
// once the program has registered, asks it to save itself twice, as a desktop does: first for
// its initial state (a local save) and then for a logout (both kinds of save, shutting down).
// After each save it prints the restart hint the program set ("saved: restart hint N"; 0 is
// "restart if running", 3 "never"), then tells the program to end and prints how it ended
// ("exited N").
//
// usage: session_manager COMMAND [ARGUMENT]...
// The exit status is 0 when all of that happened within 30 seconds.

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr auto patience = std::chrono::seconds(30);

enum class Stage { Registering, InitialSave, LogoutSave, Ending };

struct Session {
    SmsConn client = nullptr;
    IceConn connection = nullptr;
    Stage stage = Stage::Registering;
    std::string restartHint = "none"; // the last value the program set
    bool closed = false;
};

void say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

Bool acceptAnyHost(char *) { return True; }

Status registerClient(SmsConn client, SmPointer data, char *)
{
    auto &session = *static_cast<Session *>(data);
    char *id = SmsGenerateClientID(client);
    const Status replied = id && SmsRegisterClientReply(client, id);
    std::free(id);
    if (!replied)
        return 0;
    say("registered");
    // A new client is asked for its state at once.
    session.stage = Stage::InitialSave;
    SmsSaveYourself(client, SmSaveLocal, False, SmInteractStyleNone, False);
    return 1;
}

void setProperties(SmsConn, SmPointer data, int count, SmProp **properties)
{
    auto &session = *static_cast<Session *>(data);
    for (int i = 0; i < count; ++i) {
        const SmProp &property = *properties[i];
        if (std::strcmp(property.name, SmRestartStyleHint) == 0 && property.num_vals == 1
            && property.vals[0].length >= 1)
            session.restartHint
                = std::to_string(*static_cast<const unsigned char *>(property.vals[0].value));
        SmFreeProperty(properties[i]);
    }
    std::free(properties);
}

void saveDone(SmsConn client, SmPointer data, Bool)
{
    auto &session = *static_cast<Session *>(data);
    say("saved: restart hint " + session.restartHint);
    if (session.stage == Stage::InitialSave) {
        session.stage = Stage::LogoutSave;
        SmsSaveYourself(client, SmSaveBoth, True, SmInteractStyleNone, False);
    } else if (session.stage == Stage::LogoutSave) {
        session.stage = Stage::Ending;
        SmsDie(client);
    }
}

void closeConnection(SmsConn client, SmPointer data, int count, char **reasons)
{
    auto &session = *static_cast<Session *>(data);
    SmFreeReasons(count, reasons);
    IceConn connection = SmsGetIceConnection(client);
    SmsCleanUp(client);
    IceSetShutdownNegotiation(connection, False);
    IceCloseConnection(connection);
    session.closed = true;
}

// Only what a program that saves itself asks for; the rest is answered with nothing.
void interactRequest(SmsConn, SmPointer, int) { }
void interactDone(SmsConn, SmPointer, Bool) { }
void saveRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) { }
void phase2Request(SmsConn client, SmPointer) { SmsSaveYourselfPhase2(client); }
void deleteProperties(SmsConn, SmPointer, int count, char **names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}
void getProperties(SmsConn client, SmPointer) { SmsReturnProperties(client, 0, nullptr); }

Status newClient(SmsConn client, SmPointer data, unsigned long *mask, SmsCallbacks *callbacks,
    char **failureReason)
{
    auto &session = *static_cast<Session *>(data);
    if (session.client) {
        *failureReason = strdup("this session manager takes one client");
        return 0;
    }
    session.client = client;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
        | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask
        | SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask
        | SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    callbacks->register_client = { registerClient, data };
    callbacks->interact_request = { interactRequest, data };
    callbacks->interact_done = { interactDone, data };
    callbacks->save_yourself_request = { saveRequest, data };
    callbacks->save_yourself_phase2_request = { phase2Request, data };
    callbacks->save_yourself_done = { saveDone, data };
    callbacks->close_connection = { closeConnection, data };
    callbacks->set_properties = { setProperties, data };
    callbacks->delete_properties = { deleteProperties, data };
    callbacks->get_properties = { getProperties, data };
    return 1;
}

int fail(const std::string &why, pid_t child)
{
    say("error: " + why);
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: session_manager COMMAND [ARGUMENT]...\n");
        return 2;
    }
    Session session;
    char error[256] = "";
    if (!SmsInitialize(
            "tolvane-test", "1", newClient, &session, acceptAnyHost, sizeof error, error))
        return fail(std::string("cannot start the session manager: ") + error, 0);
    int listenCount = 0;
    IceListenObj *listening = nullptr;
    if (!IceListenForConnections(&listenCount, &listening, sizeof error, error))
        return fail(std::string("cannot listen: ") + error, 0);
    // The local socket only: nothing of the test goes through the network.
    IceListenObj local = nullptr;
    for (int i = 0; i < listenCount; ++i) {
        IceSetHostBasedAuthProc(listening[i], acceptAnyHost);
        char *address = IceGetListenConnectionString(listening[i]);
        if (!local && std::strncmp(address, "local/", 6) == 0) {
            local = listening[i];
            ::setenv("SESSION_MANAGER", address, 1);
        }
        std::free(address);
    }
    if (!local)
        return fail("no local socket to listen on", 0);

    pid_t child = 0;
    if (posix_spawnp(&child, argv[1], nullptr, nullptr, argv + 1, environ) != 0)
        return fail(std::string("cannot start ") + argv[1], 0);

    const auto end = std::chrono::steady_clock::now() + patience;
    int status = 0;
    bool exited = false;
    while (!exited) {
        if (std::chrono::steady_clock::now() > end)
            return fail("the program did not register, save and end in time", child);
        std::vector<pollfd> watched { { IceGetListenConnectionNumber(local), POLLIN, 0 } };
        if (session.connection && !session.closed)
            watched.push_back({ IceConnectionNumber(session.connection), POLLIN, 0 });
        ::poll(watched.data(), watched.size(), 100);
        if (watched[0].revents & POLLIN) {
            IceAcceptStatus accepted;
            IceConn connection = IceAcceptConnection(local, &accepted);
            if (connection && !session.connection)
                session.connection = connection;
        }
        if (watched.size() > 1 && (watched[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (IceProcessMessages(session.connection, nullptr, nullptr)
                == IceProcessMessagesIOError) {
                if (!session.closed && session.client)
                    SmsCleanUp(session.client);
                if (!session.closed) {
                    IceSetShutdownNegotiation(session.connection, False);
                    IceCloseConnection(session.connection);
                }
                session.closed = true;
            }
        }
        exited = ::waitpid(child, &status, WNOHANG) == child;
    }
    IceFreeListenObjs(listenCount, listening);
    if (session.stage != Stage::Ending)
        return fail("the program ended before it was told to", 0);
    say("exited "
        + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)));
    return 0;
}
