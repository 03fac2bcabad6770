import { tk } from '../../core/i18n/translate';
import { DatePipe } from '@angular/common';
import { ChangeDetectionStrategy, Component, DestroyRef, computed, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { ButtonModule } from 'primeng/button';
import { DialogModule } from 'primeng/dialog';
import { InputTextModule } from 'primeng/inputtext';
import { SelectModule } from 'primeng/select';
import { ToggleSwitchModule } from 'primeng/toggleswitch';
import { I18nService } from '../../core/i18n/i18n.service';
import { TPipe } from '../../core/i18n/pipes';
import { Job, JobsService } from '../../core/jobs.service';
import { PageBase } from '../../core/page-base';
import {
  AUTO_REFRESH_MS,
  JOB_STATE_LABEL,
  JobFilter,
  SCHEDULE_PRESETS,
  describeSchedule,
  filterJobs,
  jobDate,
  jobKpis,
  jobState,
  nextRunMark,
  relativeTime,
} from './jobs-logic';

/** The engine's scheduled jobs. */
@Component({
  selector: 'app-jobs',
  imports: [
    DatePipe,
    FormsModule,
    ButtonModule,
    DialogModule,
    InputTextModule,
    SelectModule,
    ToggleSwitchModule,
    TPipe,
  ],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './jobs.component.html',
  styleUrls: ['../screen.css', './jobs.component.css'],
})
export class JobsComponent extends PageBase {
  private readonly jobs = inject(JobsService);
  private readonly i18n = inject(I18nService);

  protected readonly list = signal<Job[]>([]);
  protected readonly loading = signal(false);
  protected readonly autoRefresh = signal(true);
  protected readonly filter = signal<JobFilter>('all');
  protected readonly group = signal('');
  protected readonly text = signal('');
  protected readonly now = signal(Date.now());
  protected readonly editing = signal<Job | null>(null);
  protected readonly logJob = signal<Job | null>(null);
  protected readonly draftSchedule = signal('');
  protected readonly draftDisabled = signal(false);
  protected readonly presets = SCHEDULE_PRESETS;
  protected readonly filters: JobFilter[] = ['all', 'running', 'enabled', 'disabled'];
  protected readonly filterLabel: Record<JobFilter, string> = {
    all: tk('All'),
    running: tk('Running'),
    enabled: tk('Enabled'),
    disabled: tk('Disabled'),
  };
  protected readonly stateLabel = JOB_STATE_LABEL;

  protected readonly kpis = computed(() => jobKpis(this.list()));
  protected readonly groups = computed(() => [...new Set(this.list().map((j) => j.Group))].sort());
  protected readonly shown = computed(() =>
    filterJobs(this.list(), this.filter(), this.group(), this.text()),
  );
  protected readonly preview = computed(() => this.describe(this.draftSchedule()));

  constructor() {
    super();
    void this.reload();
    const timer = setInterval(() => {
      this.now.set(Date.now());
      if (this.autoRefresh() && !this.loading() && !this.editing() && !this.logJob()) void this.reload();
    }, AUTO_REFRESH_MS);
    inject(DestroyRef).onDestroy(() => clearInterval(timer));
  }

  async reload(): Promise<void> {
    this.loading.set(true);
    try {
      this.list.set((await firstValueFrom(this.jobs.list(), { defaultValue: [] })) ?? []);
      this.now.set(Date.now());
    } catch (error) {
      this.logNotifyError(error, this.i18n.t('Loading jobs failed'));
    } finally {
      this.loading.set(false);
    }
  }

  protected describe(schedule: string): string {
    return describeSchedule(schedule, (key, params) => this.i18n.t(key, params));
  }

  protected when(value: string | null | undefined): string {
    return relativeTime(jobDate(value), this.now(), (key, params) => this.i18n.t(key, params));
  }

  protected date(value: string | null | undefined): Date | null {
    return jobDate(value);
  }

  protected state(job: Job) {
    return jobState(job);
  }

  protected mark(job: Job) {
    return nextRunMark(job, this.now());
  }

  protected async run(job: Job): Promise<void> {
    try {
      await firstValueFrom(this.jobs.runJob(job.Group, job.Name), { defaultValue: '' });
      this.logNotifySuccess(this.i18n.t('Job {group}:{name} started', { group: job.Group, name: job.Name }));
      await this.reload();
    } catch (error) {
      this.logNotifyError(error);
    }
  }

  protected async stop(job: Job): Promise<void> {
    try {
      await firstValueFrom(this.jobs.stopJob(job.Group, job.Name), { defaultValue: '' });
      this.logNotifySuccess(this.i18n.t('Job {group}:{name} stopped', { group: job.Group, name: job.Name }));
      await this.reload();
    } catch (error) {
      this.logNotifyError(error);
    }
  }

  protected async toggleDisabled(job: Job): Promise<void> {
    const disabled = !job.Disabled;
    try {
      await firstValueFrom(this.jobs.updateDisabled(job.Group, job.Name, disabled), { defaultValue: '' });
      this.logNotifySuccess(
        this.i18n.t(disabled ? 'Job {name} disabled' : 'Job {name} enabled', { name: job.Name }),
      );
      await this.reload();
    } catch (error) {
      this.logNotifyError(error);
    }
  }

  protected edit(job: Job): void {
    this.draftSchedule.set(job.Schedule ?? '');
    this.draftDisabled.set(job.Disabled);
    this.editing.set(job);
  }

  protected async saveEdit(): Promise<void> {
    const job = this.editing();
    if (!job) return;
    const schedule = this.draftSchedule().trim();
    try {
      const calls: Promise<unknown>[] = [];
      if (schedule !== job.Schedule)
        calls.push(
          firstValueFrom(this.jobs.updateSchedule(job.Group, job.Name, schedule), { defaultValue: '' }),
        );
      if (this.draftDisabled() !== job.Disabled)
        calls.push(
          firstValueFrom(this.jobs.updateDisabled(job.Group, job.Name, this.draftDisabled()), {
            defaultValue: '',
          }),
        );
      await Promise.all(calls);
      this.editing.set(null);
      if (calls.length) this.logNotifySuccess(this.i18n.t('Job updated successfully'));
      await this.reload();
    } catch (error) {
      this.logNotifyError(error);
    }
  }
}
