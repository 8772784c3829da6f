/* The EC emulator: a kernel driver for the end-to-end tests under Wine, never shipped. Installed
 * as the port I/O driver file, it creates the device of the service that loads it and answers
 * the port requests with an emulated embedded controller (emulator_core.h), logging every port
 * access for the test to take (emulator_protocol.h). Memory copies are refused: under Wine the
 * driver runs in a process of its own and cannot reach the caller's memory. */
#include <ntddk.h>

#include "ec-emulator/emulator_core.h"

/* The devices of the driver configurations, by the service that loads the driver file. */
typedef struct ServiceDevice {
    const wchar_t* service;
    const wchar_t* device;
    const wchar_t* link;
} ServiceDevice;

static const ServiceDevice kServiceDevices[] = {
    {L"ZTRKRwa", L"\\Device\\ZTRKRwa", L"\\DosDevices\\ZTRKRwa"},
    {L"ZTRKMem", L"\\Device\\ZTRKMem", L"\\DosDevices\\ZTRKMem"},
    {L"genport", L"\\Device\\GpdDev", L"\\DosDevices\\GpdDev"},
    {L"MemMap", L"\\Device\\MemMap", L"\\DosDevices\\MemMap"},
};

/* The device extension: one emulated panel per device, behind its lock. */
typedef struct DeviceState {
    KSPIN_LOCK lock;
    const ServiceDevice* names;
    EcEmulator emulator;
} DeviceState;

static DeviceState* StateOf(DEVICE_OBJECT* device) {
    return (DeviceState*)device->DeviceExtension;
}

static NTSTATUS Finish(IRP* irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

static NTSTATUS StatusOf(EcEmulatorResult result) {
    switch (result) {
        case EC_EMULATOR_OK:
            return STATUS_SUCCESS;
        case EC_EMULATOR_BUFFER_TOO_SMALL:
            return STATUS_BUFFER_TOO_SMALL;
        default:
            /* A wrong length, a port beyond the I/O space and an unknown code alike. */
            return STATUS_INVALID_PARAMETER;
    }
}

static NTSTATUS OnCreate(DEVICE_OBJECT* device, IRP* irp) {
    DeviceState* state = StateOf(device);
    KIRQL irql;
    KeAcquireSpinLock(&state->lock, &irql);
    EcEmulatorOpened(&state->emulator);
    KeReleaseSpinLock(&state->lock, irql);
    return Finish(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS OnCleanup(DEVICE_OBJECT* device, IRP* irp) {
    (void)device;
    return Finish(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS OnClose(DEVICE_OBJECT* device, IRP* irp) {
    DeviceState* state = StateOf(device);
    KIRQL irql;
    KeAcquireSpinLock(&state->lock, &irql);
    EcEmulatorClosed(&state->emulator);
    KeReleaseSpinLock(&state->lock, irql);
    return Finish(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS OnDeviceControl(DEVICE_OBJECT* device, IRP* irp) {
    DeviceState* state = StateOf(device);
    const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    /* Every request served is buffered: input and output share the system buffer. */
    UCHAR* buffer = (UCHAR*)irp->AssociatedIrp.SystemBuffer;
    uint32_t returned = 0;
    EcEmulatorResult result;
    KIRQL irql;
    KeAcquireSpinLock(&state->lock, &irql);
    result = EcEmulatorRequest(&state->emulator, stack->Parameters.DeviceIoControl.IoControlCode,
                               buffer, stack->Parameters.DeviceIoControl.InputBufferLength, buffer,
                               stack->Parameters.DeviceIoControl.OutputBufferLength, &returned);
    KeReleaseSpinLock(&state->lock, irql);
    return Finish(irp, StatusOf(result), returned);
}

static void OnUnload(DRIVER_OBJECT* driver) {
    DEVICE_OBJECT* device = driver->DeviceObject;
    if (device != NULL) {
        UNICODE_STRING link;
        RtlInitUnicodeString(&link, StateOf(device)->names->link);
        IoDeleteSymbolicLink(&link);
        IoDeleteDevice(device);
    }
}

/* The service's name: the last part of its registry path. */
static const ServiceDevice* NamesOfService(const UNICODE_STRING* registryPath) {
    USHORT characters = registryPath->Length / sizeof(WCHAR);
    USHORT start = characters;
    UNICODE_STRING service;
    while (start > 0 && registryPath->Buffer[start - 1] != L'\\')
        --start;
    service.Buffer = registryPath->Buffer + start;
    service.Length = (USHORT)((characters - start) * sizeof(WCHAR));
    service.MaximumLength = service.Length;
    for (size_t i = 0; i < sizeof kServiceDevices / sizeof kServiceDevices[0]; ++i) {
        UNICODE_STRING known;
        RtlInitUnicodeString(&known, kServiceDevices[i].service);
        if (RtlEqualUnicodeString(&service, &known, TRUE))
            return &kServiceDevices[i];
    }
    return NULL;
}

NTSTATUS DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* registryPath) {
    const ServiceDevice* names = NamesOfService(registryPath);
    UNICODE_STRING deviceName;
    UNICODE_STRING linkName;
    DEVICE_OBJECT* device = NULL;
    NTSTATUS status;
    if (names == NULL)
        return STATUS_OBJECT_NAME_NOT_FOUND;

    RtlInitUnicodeString(&deviceName, names->device);
    RtlInitUnicodeString(&linkName, names->link);
    status = IoCreateDevice(driver, sizeof(DeviceState), &deviceName, FILE_DEVICE_UNKNOWN, 0, FALSE,
                            &device);
    if (!NT_SUCCESS(status))
        return status;
    KeInitializeSpinLock(&StateOf(device)->lock);
    StateOf(device)->names = names;
    EcEmulatorInit(&StateOf(device)->emulator);
    status = IoCreateSymbolicLink(&linkName, &deviceName);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(device);
        return status;
    }

    driver->MajorFunction[IRP_MJ_CREATE] = OnCreate;
    driver->MajorFunction[IRP_MJ_CLEANUP] = OnCleanup;
    driver->MajorFunction[IRP_MJ_CLOSE] = OnClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = OnDeviceControl;
    driver->DriverUnload = OnUnload;
    return STATUS_SUCCESS;
}
