! The second formatted-I/O peer of make bench, written apart from peer.f90
! to the same brief: read a deck of the formula rain with formatted READ,
! work out each pipe's Manning capacity running full, and write one
! formatted row a pipe in nimbo's row layout under a heading for each
! subsystem. It is no design program: no levels, no accumulated runoff, no
! routing. Where peer.f90 reads and writes pipe by pipe with its formats in
! strings, this one keeps its formats in FORMAT statements, reads a whole
! subsystem into arrays first and then writes its page, and sizes a pipe
! up to the next standard diameter when its own catchment's flow is more
! than it carries.
!
!   peer2 DECK REPORT
!
! Exit status 0 on success, 2 on a bad command line, 1 when the deck cannot
! be read or the report cannot be written.
program peer2
  implicit none
  integer, parameter :: lin = 21, lrep = 22, maxp = 500
  integer, parameter :: nsizes = 20
  real, parameter :: sizes(nsizes) = (/ 12., 15., 18., 21., 24., 27., 30., 36., 42., 48., &
                                        54., 60., 66., 72., 78., 84., 90., 96., 108., 120. /)
  character(len=1024) :: arg
  integer :: nsub, isub, np, j, k, ierr
  real :: period, a1, a2, a3
  integer :: nfr(maxp), nto(maxp), ndia(maxp), nlen(maxp)
  real :: up(maxp), dn(maxp), rough(maxp), acres(maxp), runc(maxp), olen(maxp), oslope(maxp)
  real :: slope, dft, qfull, ca, tin, tflow, tpeak, qpeak, dneed, dnew, area

  if (command_argument_count() .ne. 2) then
    write (0, *) 'usage: peer2 DECK REPORT'
    stop 2
  end if
  call get_command_argument(1, arg)
  open (unit=lin, file=arg, status='OLD', action='READ', iostat=ierr)
  if (ierr .ne. 0) call quit('the deck cannot be opened')
  call get_command_argument(2, arg)
  open (unit=lrep, file=arg, status='REPLACE', action='WRITE', iostat=ierr)
  if (ierr .ne. 0) call quit('the report cannot be opened')

  read (lin, 100, iostat=ierr) nsub, period, a1, a2, a3
  if (ierr .ne. 0) call quit('the run card')
  if (a1 .le. 0.) call quit('a deck of the formula rain is needed')

  do isub = 1, nsub
    read (lin, 101, iostat=ierr) np
    if (ierr .ne. 0) call quit('a pipe count')
    if (np .gt. maxp) call quit('more than 500 pipes in a subsystem')
    do j = 1, np
      read (lin, 102, iostat=ierr) nfr(j), nto(j), ndia(j), nlen(j), up(j), dn(j), rough(j)
      if (ierr .ne. 0) call quit('a first pipe card')
      read (lin, 103, iostat=ierr) acres(j), runc(j), olen(j), oslope(j)
      if (ierr .ne. 0) call quit('a second pipe card')
    end do

    write (lrep, 200) char(12)
    write (lrep, 201)
    write (lrep, 202)
    write (lrep, 203) period
    write (lrep, 204) isub, np
    write (lrep, 201)
    write (lrep, 205)
    write (lrep, 201)
    do j = 1, np
      ! Manning for a full circle, A R**(2/3) with R = D/4.
      dft = ndia(j) / 12.
      area = 0.785398 * dft * dft
      slope = (up(j) - dn(j)) / nlen(j)
      qfull = 1.486 / rough(j) * area * (dft / 4.)**(2. / 3.) * sqrt(abs(slope))
      ca = acres(j) * runc(j)
      ! Inlet time from the kinematic-wave form, flow time at full velocity.
      tin = 0.94 * olen(j)**0.6 * rough(j)**0.6 / (7.**0.4 * max(oslope(j), 1.e-4)**0.3)
      tflow = nlen(j) / (60. * max(qfull / area, 0.01))
      tpeak = tin + tflow
      qpeak = ca * a1 * period**a2 / (tpeak + a3)
      if (qpeak .gt. qfull) then
        dneed = 12. * (2.16 * qpeak * rough(j) / sqrt(max(slope, 1.e-6)))**0.375
        ! Beyond the largest size the field shows its asterisks.
        dnew = 1.e9
        do k = nsizes, 1, -1
          if (sizes(k) .ge. dneed) dnew = sizes(k)
        end do
        write (lrep, 206) nfr(j), nto(j), up(j), dn(j), real(nlen(j)), slope, acres(j), &
          runc(j), ca, tin, tflow, tpeak, qpeak, qfull, real(ndia(j)), dnew
      else
        write (lrep, 206) nfr(j), nto(j), up(j), dn(j), real(nlen(j)), slope, acres(j), &
          runc(j), ca, tin, tflow, tpeak, qpeak, qfull, real(ndia(j))
      end if
    end do
    write (lrep, 201)
  end do
  write (lrep, 200) char(12)
  close (lrep, iostat=ierr)
  if (ierr .ne. 0) call quit('the report cannot be closed')
  close (lin)
  stop

100 format (I5, 4F5.0)
101 format (I5)
102 format (4I5, 3F10.0)
103 format (4F10.0)
200 format (A1)
201 format (1X, 130('*'))
202 format (40X, 'ESTIMATE THE STORM RUNOFF BY RATIONAL METHOD')
203 format (49X, 'RETURN PERIOD =', F5.0, ' YEARS')
204 format (49X, 'SUBSYSTEM NO.', I4 / 49X, 'TOTAL NO. OF NODES', I4)
205 format (' MANHOLES    INVERT ELEVATIONS    PIPE     PIPE  CATCHMENT  RUNOFF  SUM CA', &
            '   INLET   FLOW    PEAK    PIPE     PIPE     DIAMETER' / &
            ' FROM  TO       UP      DOWN     LENGTH   SLOPE    AREA      COEFF            ', &
            'TIME   TIME    TIME    FLOW  CAPACITY   ORIG    NEW' / &
            15X, '(FT)     (FT)      (FT)            (ACRES)                    (MIN)  (MIN)', &
            '   (MIN)   (CFS)    (CFS)    (IN)   (IN)')
206 format (1X, 2(1X, I3), F11.4, F10.4, F9.1, F8.4, F8.2, F11.2, F8.2, F8.2, F7.2, 2F8.2, &
            F10.2, 2F7.0)

contains

  subroutine quit(what)
    character(len=*), intent(in) :: what
    write (0, *) 'peer2: ', what
    stop 1
  end subroutine quit

end program peer2
