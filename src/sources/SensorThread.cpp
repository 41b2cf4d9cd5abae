/*
 * Runs a function on a detached pthread with a chosen stack size. The name and body travel in one
 * heap object, which passes to the new thread only once creation succeeds; until then the starter
 * frees it. Destroying the returned object does not stop the thread.
 */
#include "sources/SensorThread.h"

namespace ampette {

namespace {

struct Launch {
    std::string kernelName;
    std::function<void()> body;
};

void* runThread(void* argument)
{
    std::unique_ptr<Launch> launch(static_cast<Launch*>(argument));
    pthread_setname_np(pthread_self(), launch->kernelName.c_str());
    std::function<void()> body = std::move(launch->body);
    launch.reset();
    body();
    return nullptr;
}

} // namespace

std::unique_ptr<SensorThread> SensorThread::start(std::string name, std::size_t stackSize, std::function<void()> body)
{
    std::unique_ptr<SensorThread> thread(new SensorThread(std::move(name), stackSize));
    // Linux refuses a kernel name longer than 15 bytes, so it is cut here: "com.ampette.slap" (16)
    // becomes "com.ampette.sla".
    auto launch = std::make_unique<Launch>(Launch{thread->threadName.substr(0, kernelNameLength), std::move(body)});

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return nullptr;
    // Nothing ever joins the thread; it runs until its body returns.
    bool ok = pthread_attr_setstacksize(&attributes, stackSize) == 0
        && pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0;
    if (ok)
        ok = pthread_create(&thread->handle, &attributes, runThread, launch.get()) == 0;
    pthread_attr_destroy(&attributes);
    if (!ok)
        return nullptr;
    launch.release(); // the thread owns it now
    return thread;
}

} // namespace ampette
