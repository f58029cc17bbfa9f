#pragma once

// Turns pointer-control actions into real input over the hosted plug-in's
// editor. A plain member of the main view. For now it keeps the settings
// the main view gives it and touches nothing of the system.
class PointerControlEngine
{
public:
    PointerControlEngine();
    ~PointerControlEngine();

    // Weights of the squared X and Y distances in the nearest-point search;
    // each kept at 0.001 or more.
    void setSnapWeights (float xWeight, float yWeight);

    // The lane tolerance in pixels, kept within 1..128.
    void setTolerance (float pixels);

    float getXSnapWeight() const noexcept       { return xSnapWeight; }
    float getYSnapWeight() const noexcept       { return ySnapWeight; }
    float getLaneTolerance() const noexcept     { return laneTolerance; }

private:
    float xSnapWeight = 1.0f, ySnapWeight = 0.2f;
    float laneTolerance = 10.0f;
};
