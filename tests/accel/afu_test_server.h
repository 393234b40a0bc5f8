// A test AFU program on the AFU side of the TCP protocol, run on a thread of its own: it listens
// on 127.0.0.1 (a free port), answers start job controls with aux2 running, then posts its
// scripted commands one at a time, supplying write data and keeping what it receives. It stops
// when asked to or when the connection ends.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "accel/net_socket.h"
#include "accel/psl_interface.h"

class AfuTestServer
{
  public:
    struct Command {
        uint32_t code, tag;
        uint64_t address;
        uint32_t size;
    };
    struct Received {
        char kind; // 'J' job control, 'W' buffer write (read data), 'R' buffer read, 'P' response
        uint32_t tag_or_code;
        uint64_t value; // job address, response code, or buffer length
        std::vector<uint8_t> data;
    };

    // fill: the byte of the write data supplied for every write command.
    explicit AfuTestServer(std::vector<Command> script_, uint8_t fill = 0) : script(std::move(script_))
    {
        memset(write_data, fill, sizeof write_data);
        std::future<int> bound = port_promise.get_future();
        worker = std::thread([this] { serve(); });
        port = bound.get();
    }
    ~AfuTestServer() { close_now(); }
    // Waits until the service layer closes the connection.
    void wait()
    {
        if (worker.joinable()) worker.join();
    }
    // Stops serving and closes the connection; a server still waiting for its service layer is
    // released by a connection that sends nothing more. The releasing socket stays open until the
    // server has ended: the server takes only a peer whose owner it can still find.
    void close_now()
    {
        stop = true;
        int fd = -1;
        if (!connected && port > 0) {
            fd = net_connect(htonl(INADDR_LOOPBACK), port);
            if (fd >= 0) shutdown(fd, SHUT_WR);
        }
        if (worker.joinable()) worker.join();
        if (fd >= 0) close(fd);
    }
    std::vector<Received> received()
    {
        std::lock_guard<std::mutex> hold(lock);
        return log;
    }

    int port = 0;
    int status = -1;
    uint8_t write_data[128] = {};

  private:
    static void listening(int bound, void *data)
    {
        AfuTestServer *server = static_cast<AfuTestServer *>(data);
        server->notified = true;
        server->port_promise.set_value(bound);
    }
    void record(Received r)
    {
        std::lock_guard<std::mutex> hold(lock);
        log.push_back(std::move(r));
    }
    void serve()
    {
        status = psl_serv_afu_event_notify(&event, 0, listening, this);
        connected = true;
        if (!notified) {
            port_promise.set_value(-1);
            return;
        }
        size_t next = 0;
        bool started = false, waiting = false;
        while (!stop) {
            const int got = psl_get_psl_events(&event);
            if (got < 0) break;
            if (got == 0) {
                usleep(50);
                continue;
            }
            if (event.job_valid) {
                record({'J', event.job_code, event.job_address, {}});
                if (event.job_code == 0x90) {
                    event.job_running = 1;
                    event.aux2_change = 1;
                    started = true;
                }
                event.job_valid = 0;
            }
            if (event.buffer_write) {
                record({'W', event.buffer_write_tag, event.buffer_write_length,
                        std::vector<uint8_t>(event.buffer_wdata, event.buffer_wdata + 128)});
                event.buffer_write = 0;
            }
            if (event.buffer_read) {
                record({'R', event.buffer_read_tag, event.buffer_read_length, {}});
                memcpy(event.buffer_rdata, write_data, 128);
                event.buffer_read = 0;
            }
            if (event.response_valid) {
                record({'P', event.response_tag, event.response_code, {}});
                event.response_valid = 0;
                waiting = false;
            }
            if (started && !waiting && next < script.size() && !event.command_valid) {
                const Command &c = script[next++];
                event.command_code = c.code;
                event.command_tag = c.tag;
                event.command_address = c.address;
                event.command_size = c.size;
                event.command_valid = 1;
                waiting = true;
            }
        }
        psl_close_afu_event(&event);
    }

    std::vector<Command> script;
    AFU_EVENT event{};
    std::promise<int> port_promise;
    std::thread worker;
    std::atomic<bool> stop{false};
    std::atomic<bool> connected{false};
    bool notified = false;
    std::mutex lock;
    std::vector<Received> log;
};
