/* An ALSA sequencer that is there and carries nothing, preloaded into hosts
 * (Qtractor) that will not start their engine without one, on machines with no
 * sound devices. Every call on a sequencer handle succeeds and does nothing;
 * no event ever arrives. Hosts still route MIDI from their own clips to their
 * track plug-ins, which is all the tests listen to.
 *
 * Only the calls that take a sequencer handle are replaced: the helpers on
 * info records (the *_sizeof, *_get_* and *_set_* calls) work on memory the
 * caller owns, and the real library still answers them. The handles' types
 * are opaque here as in the library, so no ALSA header is needed. */
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))
#define UNUSED __attribute__((unused))

/* A handle: a pipe no one writes, for hosts that poll the sequencer. */
struct silent_seq {
    int pipe_fds[2];
    int next_port;
};

EXPORT int snd_seq_open(void** handle, const char* name, int streams, int mode) {
    (void)name, (void)streams, (void)mode;
    struct silent_seq* seq = calloc(1, sizeof *seq);
    if (seq == NULL) {
        return -ENOMEM;
    }
    if (pipe(seq->pipe_fds) != 0) {
        const int error = errno;
        free(seq);
        return -error;
    }
    *handle = seq;
    return 0;
}

EXPORT int snd_seq_close(void* handle) {
    struct silent_seq* seq = handle;
    if (seq != NULL) {
        close(seq->pipe_fds[0]);
        close(seq->pipe_fds[1]);
        free(seq);
    }
    return 0;
}

EXPORT int snd_seq_create_simple_port(void* handle, const char* name, unsigned caps, unsigned type) {
    (void)name, (void)caps, (void)type;
    struct silent_seq* seq = handle;
    return seq != NULL ? seq->next_port++ : -EINVAL;
}

EXPORT int snd_seq_poll_descriptors_count(void* handle, short events) {
    (void)handle, (void)events;
    return 1;
}

EXPORT int snd_seq_poll_descriptors(void* handle, struct pollfd* fds, unsigned space, short events) {
    struct silent_seq* seq = handle;
    if (seq == NULL || space < 1) {
        return 0;
    }
    fds[0].fd = seq->pipe_fds[0];
    fds[0].events = events;
    fds[0].revents = 0;
    return 1;
}

/* Nothing ever arrives. */
EXPORT int snd_seq_event_input(void* handle, void** event) {
    (void)handle;
    *event = NULL;
    return -EAGAIN;
}

EXPORT int snd_seq_event_input_pending(void* handle, int fetch) {
    (void)handle, (void)fetch;
    return 0;
}

EXPORT int snd_seq_client_id(void* handle) {
    (void)handle;
    return 128;
}

/* No other client or port exists, and none is subscribed. */
EXPORT int snd_seq_get_any_client_info(void* h, int client, void* info) {
    (void)h, (void)client, (void)info;
    return -ENOENT;
}
EXPORT int snd_seq_get_any_port_info(void* h, int client, int port, void* info) {
    (void)h, (void)client, (void)port, (void)info;
    return -ENOENT;
}
EXPORT int snd_seq_query_next_client(void* h, void* info) {
    (void)h, (void)info;
    return -ENOENT;
}
EXPORT int snd_seq_query_next_port(void* h, void* info) {
    (void)h, (void)info;
    return -ENOENT;
}
EXPORT int snd_seq_query_port_subscribers(void* h, void* query) {
    (void)h, (void)query;
    return -ENOENT;
}

/* Everything else succeeds and does nothing. */
#define SUCCEEDS(name, ...)                  \
    EXPORT int name(void* handle, __VA_ARGS__) { \
        (void)handle;                        \
        return 0;                            \
    }
SUCCEEDS(snd_seq_set_client_name, const char* name UNUSED)
SUCCEEDS(snd_seq_delete_simple_port, int port UNUSED)
SUCCEEDS(snd_seq_free_queue, int queue UNUSED)
SUCCEEDS(snd_seq_control_queue, int queue UNUSED, int type UNUSED, int value UNUSED, void* event UNUSED)
SUCCEEDS(snd_seq_event_output, void* event UNUSED)
SUCCEEDS(snd_seq_event_output_direct, void* event UNUSED)
SUCCEEDS(snd_seq_get_port_info, int port UNUSED, void* info UNUSED)
SUCCEEDS(snd_seq_set_port_info, int port UNUSED, void* info UNUSED)
SUCCEEDS(snd_seq_get_queue_status, int queue UNUSED, void* status UNUSED)
SUCCEEDS(snd_seq_get_queue_tempo, int queue UNUSED, void* tempo UNUSED)
SUCCEEDS(snd_seq_set_queue_tempo, int queue UNUSED, void* tempo UNUSED)
SUCCEEDS(snd_seq_set_queue_timer, int queue UNUSED, void* timer UNUSED)
SUCCEEDS(snd_seq_remove_events, void* remove UNUSED)
SUCCEEDS(snd_seq_subscribe_port, void* subscription UNUSED)
SUCCEEDS(snd_seq_unsubscribe_port, void* subscription UNUSED)

EXPORT int snd_seq_alloc_queue(void* handle) {
    (void)handle;
    return 0;
}
EXPORT int snd_seq_drain_output(void* handle) {
    (void)handle;
    return 0;
}
EXPORT int snd_seq_drop_input(void* handle) {
    (void)handle;
    return 0;
}
EXPORT int snd_seq_drop_output(void* handle) {
    (void)handle;
    return 0;
}
