// A sky dome: a streamed mesh drawn around the camera as the sky, centred on the eye, without depth
// and fog, turned about the vertical axis by an angle that changes at a constant rate.
#pragma once

class Mesh3dStr;

class Skydome {
  public:
    // The streamed mesh of that name, made to neither cast nor receive shadows once loaded.
    explicit Skydome(unsigned name);
    ~Skydome();
    Skydome(const Skydome&) = delete;
    Skydome& operator=(const Skydome&) = delete;

    void Init();
    // Turns by the rate over t seconds; the angle is not wrapped.
    void Update(float t);
    void SetRotation(float radians) { mvRotation = radians; }
    void SetRotationRate(float radiansPerSecond) { mvRotationRate = radiansPerSecond; }
    float GetRotation() const { return mvRotation; }
    float GetRotationRate() const { return mvRotationRate; }
    Mesh3dStr* Mesh() const { return mpMesh; }
    // Queues the draw in render bin 2.
    void Render();
    static void RenderCB(void* dome);

  private:
    Mesh3dStr* mpMesh;
    float mvRotationRate = 0.0f;
    float mvRotation = 0.0f;
};
