#pragma once

// Stand-in for the engine's command server, through which the app could ask a
// running engine for its state. It serves nothing here; it lives as long as the tunnel.
class CommandServer {
public:
    void start() { running_ = true; }
    void close() { running_ = false; }
    bool isRunning() const { return running_; }

private:
    bool running_ = false;
};
