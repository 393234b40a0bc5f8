// Whether input waits on a machine's consoles (processor/hooks/console_input.h), without reading it.
#include "processor/hooks/console_input.h"

#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "devices/console.h"
#include "processor/records/generic_machine.h"
#include "runtime/common.h"

namespace
{

// Bytes that a read of the descriptor would return now (none at its end, and none for a
// descriptor that cannot say).
bool bytes_waiting(int fd)
{
    int count = 0;
    return ioctl(fd, FIONREAD, &count) == 0 && count > 0;
}

bool channel_waiting(const fd_element_s *channel)
{
    if (!(channel->scope & FDS_INPUT) || channel->state != FDS_ENABLE) return false;
    if (channel->type == FDR_STRING) return channel->info && channel->info[channel->fd] != 0;
    return channel->fd >= 0 && bytes_waiting(channel->fd);
}

} // namespace

bool Machine_Console_Input_Waiting(GenericMachine *machine)
{
    if (!machine) return false;
    for (ConsoleDevice *console = machine->consoles; console; console = console->next) {
        pthread_mutex_lock(&console->lock);
        bool waiting = false;
        for (const fd_element_s *channel = console->channels; channel && !waiting; channel = channel->next)
            waiting = channel_waiting(channel);
        pthread_mutex_unlock(&console->lock);
        if (waiting) return true;
    }
    // Standard input is the console itself (expect mode).
    return useInline && bytes_waiting(STDIN_FILENO);
}
