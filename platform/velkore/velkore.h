/*
 * The C interface of the proxy core library (libvelkore.so): the functions the
 * tunnel extension calls and the callback table the core calls back through.
 *
 * Texts are NUL-terminated UTF-8. A text passed in is valid only during the call.
 * Every text a function returns (an error, the tunnel options, the last error)
 * comes from the core's allocator and is released with FreeString; NULL means
 * success for an error result and is never released.
 */
#ifndef ORVO_PLATFORM_VELKORE_H
#define ORVO_PLATFORM_VELKORE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Callbacks into the platform. The table carries no context pointer, so the
 * platform side finds its own state by itself. Every function pointer may be
 * NULL. The core may call any of them from its own threads, several at once, and
 * may keep the table's address for the life of the service it was given to.
 */
typedef struct PlatformInterface {
    int32_t underNetworkExtension;
    int32_t includeAllNetworks;
    int32_t useProcFS;
    int32_t usePlatformAutoDetectInterfaceControl;
    void (*writeLog)(const char *text);
    int32_t (*findConnectionOwner)(int32_t ipProtocol, const char *sourceAddress, int32_t sourcePort,
                                   const char *destinationAddress, int32_t destinationPort);
    char *(*packageNameByUid)(int32_t uid);
    int32_t (*uidByPackageName)(const char *packageName);
    int32_t (*startInterfaceMonitor)(int64_t serviceId);
    int32_t (*stopInterfaceMonitor)(int64_t serviceId);
    int32_t (*autoDetectInterfaceControl)(int32_t descriptor);
    void (*sendNotification)(const char *notification);
    char *(*readWifiState)(void);
    void (*clearDnsCache)(void);
    char *(*getInterfaces)(void);
} PlatformInterface;

/* Forgets the reason of the last failed NewService. */
void ClearServiceError(void);
/* Keeps the core's folders and prepares the working folder. Returns an error or NULL. */
char *Setup(const char *basePath, const char *workingPath, const char *tempPath, int32_t mode, int32_t flags);
/* Sends the core's standard error to the file. Returns an error or NULL. */
char *RedirectStderr(const char *path);
void SetMemoryLimit(int32_t enabled);
/* Derives the tunnel options document from a configuration. On success returns
 * NULL and stores the document in *options. */
char *GetTunnelOptions(const char *configuration, int32_t mode, char **options);
/* Creates a service on the tunnel descriptor. Returns its identifier (> 0), or
 * 0 or less on failure, with the reason in LibvelkoreGetLastError. */
int64_t NewService(const char *configuration, int32_t tunnelDescriptor, PlatformInterface *platform);
/* The reason of the last failed NewService, or NULL. */
char *LibvelkoreGetLastError(void);
char *ServiceStart(int64_t serviceId);
bool ServiceNeedWIFIState(int64_t serviceId);
char *ServiceClose(int64_t serviceId);
void ServicePause(int64_t serviceId);
void ServiceWake(int64_t serviceId);
/* The platform's current default interface; an empty name and index -1 when there
 * is none. The name is read during the call only. */
int32_t LibvelkoreUpdateDefaultInterface(int64_t serviceId, const char *interfaceName, int32_t interfaceIndex,
                                         bool isExpensive, bool isConstrained);
void FreeString(char *text);

/* The library's functions as a loader resolves them, one pointer per symbol above. */
typedef struct VelkoreFunctions {
    void (*ClearServiceError)(void);
    char *(*Setup)(const char *, const char *, const char *, int32_t, int32_t);
    char *(*RedirectStderr)(const char *);
    void (*SetMemoryLimit)(int32_t);
    char *(*GetTunnelOptions)(const char *, int32_t, char **);
    int64_t (*NewService)(const char *, int32_t, PlatformInterface *);
    char *(*LibvelkoreGetLastError)(void);
    char *(*ServiceStart)(int64_t);
    bool (*ServiceNeedWIFIState)(int64_t);
    char *(*ServiceClose)(int64_t);
    void (*ServicePause)(int64_t);
    void (*ServiceWake)(int64_t);
    int32_t (*LibvelkoreUpdateDefaultInterface)(int64_t, const char *, int32_t, bool, bool);
    void (*FreeString)(char *);
} VelkoreFunctions;

#ifdef __cplusplus
}
#endif

#endif
