#include "platform/WorkerThread.h"

#include <pthread.h>

namespace orva::platform {

WorkerThread::~WorkerThread()
{
    Stop();
}

void WorkerThread::NameThisThread(const std::string& name)
{
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

void WorkerThread::Start(std::string name, Body body)
{
    if (thread_.joinable())
        return;
    stopping_.store(false);
    const std::string shortName = name.substr(0, 15);
    thread_ = std::thread([this, name = std::move(name), body = std::move(body)] {
        NameThisThread(name);
        body(stopping_);
    });
    // Named from here too, so the thread carries its name once Start returns, however late it
    // is scheduled (an operator's `top -H` or a watchdog may look at once).
    ::pthread_setname_np(thread_.native_handle(), shortName.c_str());
}

void WorkerThread::RequestStop(const Waker& waker)
{
    stopping_.store(true);
    if (waker)
        waker();
}

void WorkerThread::Join()
{
    if (!thread_.joinable())
        return;
    // A thread cannot join itself (its owner is being destroyed from inside the body): it is
    // let go and ends on its own once the body returns.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

void WorkerThread::Stop(const Waker& waker)
{
    RequestStop(waker);
    Join();
}

} // namespace orva::platform
