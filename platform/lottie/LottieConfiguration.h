/*
 * Holds one process-wide rendering-engine choice, starting as automatic. It is stored atomically,
 * so any thread may read or set it without a lock.
 */
#pragma once

#include <atomic>

enum class RenderingEngineOption { automatic, mainThread, coreAnimation };

// Options shared by every animation player.
class LottieConfiguration {
public:
    static LottieConfiguration& shared();

    void setRenderingEngine(RenderingEngineOption option) { renderingEngine_ = option; }
    RenderingEngineOption renderingEngine() const { return renderingEngine_; }

private:
    std::atomic<RenderingEngineOption> renderingEngine_{RenderingEngineOption::automatic};
};
