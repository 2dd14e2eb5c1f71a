// Physics kit: value types, reference counting, memory routing and message reporting.
//
// Units are metres, kilograms and seconds; the world's up axis is +y. Vectors carry a fourth
// component that positions and directions handed to the kit leave at 0. A kit rotation is a unit
// quaternion (x, y, z, w) that rotates column vectors.
//
// Memory: every allocation the kit makes, Bullet's included, goes through one pair of hooks. The
// engine installs them at physics start-up (hkSetMemoryHooks, or hkMemorySystem::replaceInstance with
// an hkFreeListMemorySystem over its own hkMemoryAllocator); until then the C library serves. Hooks are
// changed only while no kit object is alive.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

typedef float hkReal;
typedef std::int32_t hkInt32;
typedef std::uint32_t hkUint32;
typedef std::uint16_t hkUint16;
typedef std::uint64_t hkUint64;
typedef bool hkBool;

enum hkResult { HK_SUCCESS = 0, HK_FAILURE = 1 };

// ---- memory --------------------------------------------------------------------------------------
// alloc returns a block of at least `bytes` aligned to 16, or null; free gets the same size back.
struct hkMemoryHooks {
    void* (*alloc)(std::size_t bytes, void* user);
    void (*free)(void* p, std::size_t bytes, void* user);
    void* user;
};
void hkSetMemoryHooks(const hkMemoryHooks* hooks); // null: back to the C library
void* hkMemAlloc(std::size_t bytes, std::size_t align = 16);
void hkMemFree(void* p);

// Standard-library allocator over the kit's memory: kit containers are hkArray.
template <class T> struct hkContainerAllocator {
    typedef T value_type;
    hkContainerAllocator() = default;
    template <class U> hkContainerAllocator(const hkContainerAllocator<U>&) {}
    T* allocate(std::size_t n) {
        void* p = hkMemAlloc(n * sizeof(T), alignof(T) > 16 ? alignof(T) : 16);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) { hkMemFree(p); }
    template <class U> bool operator==(const hkContainerAllocator<U>&) const { return true; }
    template <class U> bool operator!=(const hkContainerAllocator<U>&) const { return false; }
};
template <class T> using hkArray = std::vector<T, hkContainerAllocator<T>>;

// Kit classes are allocated through the kit's memory.
#define HK_DECLARE_CLASS_ALLOCATOR                                                                           \
    static void* operator new(std::size_t n) {                                                               \
        void* p = hkMemAlloc(n);                                                                             \
        if (!p) throw std::bad_alloc();                                                                      \
        return p;                                                                                            \
    }                                                                                                        \
    static void operator delete(void* p) {                                                                   \
        hkMemFree(p);                                                                                        \
    }                                                                                                        \
    static void* operator new(std::size_t, void* where) {                                                    \
        return where;                                                                                        \
    }                                                                                                        \
    static void operator delete(void*, void*) {}

// The engine's allocator: blocks come from its physics heap.
class hkMemoryAllocator {
  public:
    struct MemoryStatistics {
        std::size_t m_allocated = 0, m_inUse = 0, m_peakInUse = 0;
    };
    virtual ~hkMemoryAllocator() = default;
    virtual void* blockAlloc(int numBytes) = 0;
    virtual void blockFree(void* p, int numBytes) = 0;
    virtual void* bufAlloc(int& reqNumBytesInOut) { return blockAlloc(reqNumBytesInOut); }
    virtual void bufFree(void* p, int numBytes) { blockFree(p, numBytes); }
    virtual void* bufRealloc(void* pold, int oldNumBytes, int& reqNumBytesInOut);
    virtual void blockAllocBatch(void** ptrsOut, int numPtrs, int blockSize);
    virtual void blockFreeBatch(void** ptrsIn, int numPtrs, int blockSize);
    virtual bool canAllocSingleBlock(int numBytes) { return true; }
    virtual bool canAllocTotal(int numBytes) { return true; }
    virtual void getMemoryStatistics(MemoryStatistics& u) {}
    virtual int getAllocatedSize(const void* obj, int nbytes) { return nbytes; }
    virtual void resetPeakMemoryStatistics() {}
};

// Memory front end handed to hkBaseSystem::init; heap() hands out blocks of the kit's memory.
class hkMemoryRouter {
  public:
    static hkMemoryRouter& getInstance();
    hkMemoryAllocator& heap();
    hkMemoryAllocator* m_allocator = nullptr; // the engine's allocator under the kit, when installed
};

class hkMemorySystem {
  public:
    struct FrameInfo {
        explicit FrameInfo(int solverBufferSize = 0) : m_solverBufferSize(solverBufferSize) {}
        int m_solverBufferSize;
        int m_solverBufferCapacity = 0;
    };
    enum FlagBits { FLAG_PERSISTENT = 1, FLAG_TEMPORARY = 2, FLAG_ALL = 3 };
    virtual ~hkMemorySystem() = default;
    virtual hkMemoryRouter* mainInit(const FrameInfo& info, int flags = FLAG_ALL) = 0;
    virtual hkResult mainQuit(int flags = FLAG_ALL) = 0;
    virtual void garbageCollect() {}
    static hkMemorySystem* getInstancePtr();
    static hkMemorySystem& getInstance() { return *getInstancePtr(); }
    static void replaceInstance(hkMemorySystem* m);
};

// Routes the kit's memory to one allocator once mainInit has run.
class hkFreeListMemorySystem : public hkMemorySystem {
  public:
    hkFreeListMemorySystem(hkMemoryAllocator* allocator = nullptr) : m_allocator(allocator) {}
    void setAllocator(hkMemoryAllocator* allocator) { m_allocator = allocator; }
    hkMemoryRouter* mainInit(const FrameInfo& info, int flags = FLAG_ALL) override;
    hkResult mainQuit(int flags = FLAG_ALL) override;

  private:
    hkMemoryAllocator* m_allocator;
};

// ---- messages ------------------------------------------------------------------------------------
// Bad data handed to the kit is reported here (then refused); by default to stderr.
typedef void (*hkErrorReportFunction)(const char* message, void* context);
struct hkBaseSystem {
    static hkResult init(hkMemoryRouter* router, hkErrorReportFunction errorReport, void* context = nullptr);
    static hkResult quit();
};
void hkSetErrorReport(hkErrorReportFunction fn, void* context);
void hkReportError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- reference counting --------------------------------------------------------------------------
// Created with one reference owned by the creator; the last removeReference deletes.
class hkReferencedObject {
  public:
    HK_DECLARE_CLASS_ALLOCATOR
    hkReferencedObject() = default;
    hkReferencedObject(const hkReferencedObject&) = delete;
    hkReferencedObject& operator=(const hkReferencedObject&) = delete;
    virtual ~hkReferencedObject() = default;
    void addReference() const { ++m_referenceCount; }
    void removeReference() const {
        if (--m_referenceCount == 0) delete this;
    }
    int getReferenceCount() const { return m_referenceCount; }

  private:
    mutable int m_referenceCount = 1;
};

// ---- value types ---------------------------------------------------------------------------------
struct alignas(16) hkVector4 {
    hkReal m_quad[4];

    hkVector4() : m_quad{0, 0, 0, 0} {}
    hkVector4(hkReal x, hkReal y, hkReal z, hkReal w = 0) : m_quad{x, y, z, w} {}
    void set(hkReal x, hkReal y, hkReal z, hkReal w = 0) {
        m_quad[0] = x, m_quad[1] = y, m_quad[2] = z, m_quad[3] = w;
    }
    void setZero4() { set(0, 0, 0, 0); }
    hkReal& operator()(int i) { return m_quad[i]; }
    hkReal operator()(int i) const { return m_quad[i]; }
    hkReal getComponent(int i) const { return m_quad[i]; }
    void setAdd4(const hkVector4& a, const hkVector4& b) {
        for (int i = 0; i < 4; ++i)
            m_quad[i] = a.m_quad[i] + b.m_quad[i];
    }
    void setSub4(const hkVector4& a, const hkVector4& b) {
        for (int i = 0; i < 4; ++i)
            m_quad[i] = a.m_quad[i] - b.m_quad[i];
    }
    void setMul4(hkReal s, const hkVector4& a) {
        for (int i = 0; i < 4; ++i)
            m_quad[i] = s * a.m_quad[i];
    }
    void setCross(const hkVector4& a, const hkVector4& b) {
        set(a(1) * b(2) - a(2) * b(1), a(2) * b(0) - a(0) * b(2), a(0) * b(1) - a(1) * b(0));
    }
    hkReal dot3(const hkVector4& b) const { return m_quad[0] * b(0) + m_quad[1] * b(1) + m_quad[2] * b(2); }
    hkReal length3() const { return std::sqrt(dot3(*this)); }
    bool isOk3() const {
        return std::isfinite(m_quad[0]) && std::isfinite(m_quad[1]) && std::isfinite(m_quad[2]);
    }
};

struct hkQuaternion {
    hkVector4 m_vec; // x, y, z, w

    hkQuaternion() : m_vec(0, 0, 0, 1) {}
    hkQuaternion(hkReal x, hkReal y, hkReal z, hkReal w) : m_vec(x, y, z, w) {}
    hkQuaternion(const hkVector4& axis, hkReal angle) { setAxisAngle(axis, angle); }
    void set(hkReal x, hkReal y, hkReal z, hkReal w) { m_vec.set(x, y, z, w); }
    void setIdentity() { m_vec.set(0, 0, 0, 1); }
    void setAxisAngle(const hkVector4& axis, hkReal angle);
    hkReal getReal() const { return m_vec(3); }
    const hkVector4& getImag() const { return m_vec; }
    hkReal operator()(int i) const { return m_vec(i); }
    bool isOk() const;
};

// 3x3 matrix stored as three columns.
struct hkMatrix3 {
    hkVector4 m_col0, m_col1, m_col2;

    hkMatrix3() = default;
    void setIdentity();
    void setZero();
    void setDiagonal(hkReal x, hkReal y, hkReal z);
    hkVector4& getColumn(int i) { return i == 0 ? m_col0 : i == 1 ? m_col1 : m_col2; }
    const hkVector4& getColumn(int i) const { return i == 0 ? m_col0 : i == 1 ? m_col1 : m_col2; }
    hkReal operator()(int row, int col) const { return getColumn(col)(row); }
    hkReal& operator()(int row, int col) { return getColumn(col)(row); }
};

struct hkRotation : hkMatrix3 {
    void set(const hkQuaternion& q);
};

struct hkTransform {
    hkRotation m_rotation;
    hkVector4 m_translation;

    hkTransform() { setIdentity(); }
    hkTransform(const hkRotation& r, const hkVector4& t) : m_rotation(r), m_translation(t) {}
    hkTransform(const hkQuaternion& q, const hkVector4& t) { set(q, t); }
    void setIdentity() {
        m_rotation.setIdentity();
        m_translation.setZero4();
    }
    void set(const hkRotation& r, const hkVector4& t) { m_rotation = r, m_translation = t; }
    void set(const hkQuaternion& q, const hkVector4& t) {
        m_rotation.set(q);
        m_translation = t;
    }
    void setTranslation(const hkVector4& t) { m_translation = t; }
    void setRotation(const hkQuaternion& q) { m_rotation.set(q); }
    const hkVector4& getTranslation() const { return m_translation; }
    const hkRotation& getRotation() const { return m_rotation; }
    static const hkTransform& getIdentity();
};

struct hkAabb {
    hkVector4 m_min, m_max;
    hkAabb() = default;
    hkAabb(const hkVector4& min, const hkVector4& max) : m_min(min), m_max(max) {}
    bool overlaps(const hkAabb& o) const {
        for (int i = 0; i < 3; ++i)
            if (m_min(i) > o.m_max(i) || o.m_min(i) > m_max(i)) return false;
        return true;
    }
    bool isValid() const;
};

// Step time handed to actions and the character body.
struct hkStepInfo {
    hkStepInfo() = default;
    hkStepInfo(hkReal startTime, hkReal endTime)
        : m_startTime(startTime), m_endTime(endTime), m_deltaTime(endTime - startTime),
          m_invDeltaTime(m_deltaTime > 0 ? 1 / m_deltaTime : 0) {}
    hkReal m_startTime = 0, m_endTime = 0, m_deltaTime = 0, m_invDeltaTime = 0;
};

// Convex radius the shapes take when none is given.
constexpr hkReal hkConvexShapeDefaultRadius = 0.05f;
