// A small XSMP session manager for the end-to-end tests: it listens on a local
// ICE socket only, takes one client, and walks it through what a desktop does at
// logout, printing what it saw as key=value lines:
//   session_manager GO_FILE
// prints "address=..." first (for SESSION_MANAGER), then, once a client has
// registered and GO_FILE exists, a logout it cancels; once GO_FILE.2 exists, a
// logout it carries out, and Die. Exit code 0 when the client answered
// everything, 1 when it did not.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Client {
    SmsConn sms = nullptr;
    IceConn ice = nullptr;
    bool registered = false;
    bool saveDone = false;
    bool saveSucceeded = false;
    bool interactRequested = false;
    bool closed = false;
    int restartHint = -1;
    std::string restartCommand;
};

Client client;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Status registerClient(SmsConn sms, SmPointer, char* previousId)
{
    char* id = SmsGenerateClientID(sms);
    std::string fallback = "1velkor-test-session-manager";
    SmsRegisterClientReply(sms, id ? id : fallback.data());
    std::free(id);
    std::free(previousId);
    client.registered = true;
    return 1;
}

void interactRequest(SmsConn sms, SmPointer, int)
{
    client.interactRequested = true;
    SmsInteract(sms);
}

void interactDone(SmsConn, SmPointer, Bool) {}

void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

void saveYourselfPhase2Request(SmsConn sms, SmPointer)
{
    SmsSaveYourselfPhase2(sms);
}

void saveYourselfDone(SmsConn, SmPointer, Bool success)
{
    client.saveDone = true;
    client.saveSucceeded = success;
}

void closeConnection(SmsConn, SmPointer, int count, char** reasons)
{
    SmFreeReasons(count, reasons);
    client.closed = true;
}

void setProperties(SmsConn, SmPointer, int count, SmProp** props)
{
    for (int i = 0; i < count; ++i) {
        const SmProp& p = *props[i];
        if (std::strcmp(p.name, SmRestartStyleHint) == 0 && p.num_vals > 0 && p.vals[0].length > 0)
            client.restartHint = *static_cast<unsigned char*>(p.vals[0].value);
        if (std::strcmp(p.name, SmRestartCommand) == 0) {
            client.restartCommand.clear();
            for (int v = 0; v < p.num_vals; ++v) {
                if (v > 0)
                    client.restartCommand.push_back(' ');
                client.restartCommand.append(static_cast<char*>(p.vals[v].value), std::size_t(p.vals[v].length));
            }
        }
        SmFreeProperty(props[i]);
    }
    std::free(props);
}

void deleteProperties(SmsConn, SmPointer, int count, char** names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void getProperties(SmsConn sms, SmPointer)
{
    SmsReturnProperties(sms, 0, nullptr);
}

Status newClient(SmsConn sms, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**)
{
    if (client.sms)
        return 0;  // one client is all a test needs
    client.sms = sms;
    client.ice = SmsGetIceConnection(sms);
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
        | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask
        | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask
        | SmsGetPropertiesProcMask;
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = interactRequest;
    callbacks->interact_done.callback = interactDone;
    callbacks->save_yourself_request.callback = saveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = saveYourselfPhase2Request;
    callbacks->save_yourself_done.callback = saveYourselfDone;
    callbacks->close_connection.callback = closeConnection;
    callbacks->set_properties.callback = setProperties;
    callbacks->delete_properties.callback = deleteProperties;
    callbacks->get_properties.callback = getProperties;
    return 1;
}

// Only a connection over the local socket is let in.
Bool localOnly(char* hostName)
{
    return hostName && std::strncmp(hostName, "local/", 6) == 0;
}

// The library's default ends the process when a client goes away.
void ignoreIoError(IceConn) {}

std::vector<IceListenObj> listeners;

// Waits up to the timeout for done() to hold, serving the listeners and the client.
template <class Done> bool serveUntil(Done done, double timeoutMs)
{
    const Clock::time_point start = Clock::now();
    while (!done()) {
        const double left = timeoutMs - msSince(start);
        if (left <= 0)
            return false;
        std::vector<pollfd> fds;
        for (IceListenObj l : listeners)
            fds.push_back({IceGetListenConnectionNumber(l), POLLIN, 0});
        if (client.ice && !client.closed)
            fds.push_back({IceConnectionNumber(client.ice), POLLIN, 0});
        if (poll(fds.data(), fds.size(), std::min(20, int(left) + 1)) <= 0)
            continue;
        for (std::size_t i = 0; i < listeners.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            IceAcceptStatus accepted;
            IceConn ice = IceAcceptConnection(listeners[i], &accepted);
            if (!ice)
                continue;
            IceConnectStatus status = IceConnectPending;
            while (status == IceConnectPending) {
                if (IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError)
                    break;
                status = IceConnectionStatus(ice);
            }
            if (status != IceConnectAccepted)
                IceCloseConnection(ice);
            else if (!client.ice)
                client.ice = ice;  // until it opens the session protocol on it
        }
        if (fds.size() > listeners.size() && fds.back().revents) {
            if (IceProcessMessages(client.ice, nullptr, nullptr) == IceProcessMessagesIOError)
                client.closed = true;
        }
    }
    return true;
}

bool fileExists(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

int fail(const char* what)
{
    std::printf("error=%s\n", what);
    std::fflush(stdout);
    return 1;
}

// A logout: SaveYourself with shutdown, any interaction allowed, as a desktop asks it.
bool askToSave(const char* name)
{
    client.saveDone = false;
    client.interactRequested = false;
    const Clock::time_point start = Clock::now();
    SmsSaveYourself(client.sms, SmSaveBoth, True, SmInteractStyleAny, False);
    if (!serveUntil([] { return client.saveDone || client.closed; }, 10000) || !client.saveDone)
        return false;
    std::printf("%s_ms=%.1f\n%s_success=%d\n%s_interaction=%d\n%s_hint=%d\n", name, msSince(start), name,
        int(client.saveSucceeded), name, int(client.interactRequested), name, client.restartHint);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s GO_FILE\n", argv[0]);
        return 2;
    }
    const char* goFile = argv[1];
    char error[256] = "";
    IceSetIOErrorHandler(ignoreIoError);
    if (!SmsInitialize("velkor-test", "1.0", newClient, nullptr, localOnly, sizeof error, error))
        return fail(error);
    int count = 0;
    IceListenObj* objects = nullptr;
    if (!IceListenForConnections(&count, &objects, sizeof error, error))
        return fail(error);
    std::string address;
    // The library listens on TCP as well; those sockets stop listening at once.
    for (int i = 0; i < count; ++i) {
        char* id = IceGetListenConnectionString(objects[i]);
        if (std::strncmp(id, "local/", 6) == 0) {
            address = id;
            IceSetHostBasedAuthProc(objects[i], localOnly);
            listeners.push_back(objects[i]);
        } else {
            shutdown(IceGetListenConnectionNumber(objects[i]), SHUT_RDWR);
        }
        std::free(id);
    }
    if (address.empty())
        return fail("no local ICE socket");
    std::printf("address=%s\n", address.c_str());
    std::fflush(stdout);

    // A new client is asked to save once at once, as a desktop's manager does; that
    // is where it first tells its restart hint.
    if (!serveUntil([] { return client.registered; }, 20000))
        return fail("no client registered");
    client.saveDone = false;
    SmsSaveYourself(client.sms, SmSaveLocal, False, SmInteractStyleNone, False);
    if (!serveUntil([] { return client.saveDone || client.closed; }, 10000) || !client.saveDone)
        return fail("first save not answered");
    std::printf("registered_hint=%d\nrestart_command=%s\n", client.restartHint, client.restartCommand.c_str());
    std::fflush(stdout);

    if (!serveUntil([goFile] { return client.closed || fileExists(goFile); }, 20000) || client.closed)
        return fail("client gone before the logout");

    // A logout the user cancels: the client must stay.
    if (!askToSave("cancelled_logout"))
        return fail("cancelled logout's save not answered");
    SmsShutdownCancelled(client.sms);
    serveUntil([] { return client.closed; }, 500);
    std::printf("running_after_cancel=%d\n", int(!client.closed));
    std::fflush(stdout);
    if (client.closed)
        return fail("client left after a cancelled logout");

    // A logout carried out, then Die, once the caller has looked at the client.
    const std::string goAgain = std::string(goFile) + ".2";
    if (!serveUntil([&goAgain] { return client.closed || fileExists(goAgain.c_str()); }, 20000) || client.closed)
        return fail("client gone before the second logout");
    if (!askToSave("logout"))
        return fail("logout's save not answered");
    const Clock::time_point die = Clock::now();
    SmsDie(client.sms);
    if (!serveUntil([] { return client.closed; }, 10000))
        return fail("client still connected after Die");
    std::printf("die_ms=%.1f\n", msSince(die));
    std::fflush(stdout);
    IceFreeListenObjs(count, objects);
    return 0;
}
