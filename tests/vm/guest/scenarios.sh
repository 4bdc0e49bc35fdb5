# The scenarios, run by the virtual PC's first process. Each step prints its
# name, its output and error lines, its exit status and how long it took, for
# the test on the host to check:
#   @@step NAME / o LINE / e LINE / @@end NAME STATUS MILLISECONDS
# A line "@@monitor COMMAND" asks the host to give QEMU's monitor COMMAND.

export VORNAK_DRIVE_A=/dev/fd0 VORNAK_DRIVE_B=/dev/fd1

now_ms() {
  read -r up _ < /proc/uptime
  echo "${up%.*}${up#*.}0"
}

step() {
  name=$1
  shift
  echo "@@step $name"
  start=$(now_ms)
  "$@" < /dev/null > /tmp/step.out 2> /tmp/step.err
  status=$?
  end=$(now_ms)
  sed 's/^/o /' /tmp/step.out
  sed 's/^/e /' /tmp/step.err
  echo "@@end $name $status $((end - start))"
}

# Waits up to 20 s for `test` (a command) to succeed.
wait_for() {
  tries=0
  until "$@" > /dev/null 2>&1; do
    tries=$((tries + 1))
    [ "$tries" -ge 100 ] && { echo "@@gave up waiting for: $*"; return 1; }
    sleep 0.2
  done
}

raw_sha() { vnk export "$1" /tmp/raw.img --force && sha256sum /tmp/raw.img; }

# A disk in the drive answers a read of its first sector.
readable() { dd if="$1" of=/dev/null bs=512 count=1; }
not_readable() { ! readable "$1"; }

# The 1.44 MB disk in drive A:, the 720 KB write-protected one in B:.
step drives vnk drives
step dir vnk dir A:
step ls vnk ls A: -R
step extract sh -c 'vnk extract A: /tmp/out && cd /tmp/out && find . -type f | sort | xargs sha256sum'
step save vnk save A: /tmp/a.vnk
step save-sha raw_sha /tmp/a.vnk
# The same disk read by dd through the driver, to set the save's time beside.
step dd-read sh -c 'echo 3 > /proc/sys/vm/drop_caches && dd if=/dev/fd0 of=/tmp/dd.img bs=18432'
step save-720 vnk save B: /tmp/b.vnk
step save-720-sha raw_sha /tmp/b.vnk
step change-sector dd if=/fixtures/sector.bin of=/dev/fd0 bs=512 seek=100 count=1 conv=fsync
step verify-changed vnk verify A: /tmp/a.vnk
step restore vnk restore A: /tmp/a.vnk --yes
step verify-restored vnk verify A: /tmp/a.vnk
step protected-format vnk format B: --size 720 --yes
step protected-restore vnk restore B: /tmp/b.vnk --yes
step format vnk format A: --label FRESH --yes

# A SCSI disk holding the 1.44 MB disk, whose sector 39 alone cannot be read:
# the first of DOCS/DATA.BIN's, in a 4 KB block with the root folder's last
# sector, DOCS and README.TXT.
step scsi-load sh -c 'modprobe sd_mod && modprobe scsi_debug dev_size_mb=2 medium_error_start=39 medium_error_count=1'
wait_for test -b /dev/sda
step scsi-fill sh -c 'dd if=/fixtures/a.img of=/dev/sda bs=4096 conv=fsync && blockdev --flushbufs /dev/sda &&
                      echo 2 > /sys/bus/pseudo/drivers/scsi_debug/opts'
step scsi-save env VORNAK_DRIVE_A=/dev/sda vnk save A: /tmp/sd.vnk --size 1440 --map /tmp/sd.map
step scsi-save-sha raw_sha /tmp/sd.vnk
step scsi-map cat /tmp/sd.map
step scsi-resume env VORNAK_DRIVE_A=/dev/sda vnk save A: /tmp/sd.vnk --map /tmp/sd.map --resume --retries 2
step scsi-resume-sha raw_sha /tmp/sd.vnk
step scsi-verify env VORNAK_DRIVE_A=/dev/sda vnk verify A: /tmp/a.vnk
step scsi-ls env VORNAK_DRIVE_A=/dev/sda vnk ls A: -R
step scsi-extract env VORNAK_DRIVE_A=/dev/sda vnk extract A: /tmp/sd-out README.TXT
step scsi-extracted sha256sum /tmp/sd-out/README.TXT

# The same disk on a SCSI disk of 4096-byte sectors whose sector 5, the
# floppy's sectors 40 to 47, cannot be read.
step scsi4k-load sh -c 'rmmod scsi_debug && modprobe scsi_debug dev_size_mb=2 sector_size=4096 medium_error_start=5 medium_error_count=1'
wait_for test -b /dev/sda
step scsi4k-fill sh -c 'dd if=/fixtures/a.img of=/dev/sda bs=4096 conv=fsync && blockdev --flushbufs /dev/sda &&
                        echo 2 > /sys/bus/pseudo/drivers/scsi_debug/opts'
step scsi4k-save env VORNAK_DRIVE_A=/dev/sda vnk save A: /tmp/sd4k.vnk --size 1440
step scsi4k-save-sha raw_sha /tmp/sd4k.vnk

# Drive B: emptied, then given another disk, through QEMU's monitor.
echo "@@monitor eject -f floppy1"
wait_for not_readable /dev/fd1
step empty-drives vnk drives
step empty-save vnk save B: /tmp/empty.vnk
step empty-dir vnk dir B:
echo "@@monitor change floppy1 {other.img} raw"
wait_for readable /dev/fd1
step changed-drives vnk drives
step changed-save vnk save B: /tmp/other.vnk
step changed-save-sha raw_sha /tmp/other.vnk

# A batch of two disks in B:: the one in the drive, then the 720 KB disk put in
# through QEMU's monitor while vnk waits at its prompt.
batch_answers() {
  wait_for test -f /tmp/box-01.vnk
  echo "@@monitor change floppy1 {b.img} raw" >&3
  wait_for sh -c 'vnk drives | grep -q "^B:.*720KB"'
  echo
  wait_for test -f /tmp/box-02.vnk
  echo q
}
batch() { batch_answers | vnk save B: --batch /tmp/box-##.vnk; }
exec 3>&1
step batch batch
step batch-sha-1 raw_sha /tmp/box-01.vnk
step batch-sha-2 raw_sha /tmp/box-02.vnk
step batch-log cat /tmp/box-log.csv
